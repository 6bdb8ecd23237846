#!/bin/sh
# Times the benchmark programs under CPython and under the host program side
# by side (run by run, CPython first) and prints each benchmark's time ratio
# ostrel / CPython with their geometric mean.
#
#   tools/bench.sh [run.sh options...]      e.g. --rounds 5, --only fib,nbody
#
# The benchmarks live outside the repository: $BENCH_DIR, else ../shared/bench
# beside it. The host program is built in Release mode first.
set -eu
cd "$(dirname "$0")/.."
BENCH_DIR=${BENCH_DIR:-../shared/bench}
if [ ! -x "$BENCH_DIR/run.sh" ]; then
    echo "bench: no benchmarks at $BENCH_DIR (set BENCH_DIR)" >&2
    exit 2
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build ostrel >/dev/null
exec "$BENCH_DIR/run.sh" "$@" "python3 -S" "$(pwd)/build/ostrel run"
