#!/bin/sh
# Long fuzzing runs, by hand: each named target (default: every
# tests/fuzz/NAME_fuzz.cpp) runs SECONDS in libFuzzer's fork mode at the
# lowest priority, from a copy of its binary, so rebuilding does not disturb
# it. The working corpus, crashes and log go to build-fuzz/long/NAME/; the
# seeds and the dictionary come from tests/fuzz.
#
#   tools/fuzz-long.sh SECONDS [NAME...]    start the runs in the background
#   tools/fuzz-long.sh report               executions, edges and findings
#
# Needs build-fuzz (`tools/dev.sh fuzz 1` builds it).
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = report ]; then
    printf '%-10s %14s %8s %8s %s\n' target execs edges crashes "cpu-seconds"
    for d in build-fuzz/long/*/; do
        t=$(basename "$d")
        log=$d/log
        [ -f "$log" ] || continue
        # fork mode prints "#N: cov: E ft: F corp: C exec/s ..." lines.
        line=$(grep -a -E '^#[0-9]+: cov: ' "$log" | tail -n 1)
        execs=$(echo "$line" | sed -E 's/^#([0-9]+):.*/\1/')
        edges=$(echo "$line" | sed -E 's/.*cov: ([0-9]+).*/\1/')
        crashes=$(ls "$d"/artifacts 2>/dev/null | grep -c -E '^(crash|timeout|oom|leak)-' || true)
        # CPU time: the finished runs' (cpu-done, one line each) and the
        # running one's, which is its fork-mode parent's and every reaped
        # child's.
        cpu=$(cat "$d/cpu-done" 2>/dev/null | awk '{s += $1} END {print s + 0}')
        pid=$(cat "$d/pid" 2>/dev/null || true)
        if [ ! -f "$d/ended" ] && [ -n "$pid" ] && [ -r "/proc/$pid/stat" ]; then
            cpu=$(awk -v c="$cpu" '{print c + ($14 + $15 + $16 + $17) / 100}' "/proc/$pid/stat")
        fi
        printf '%-10s %14s %8s %8s %s\n' "$t" "${execs:-0}" "${edges:-0}" "$crashes" "$cpu"
    done
    exit 0
fi
secs=${1:?usage: tools/fuzz-long.sh SECONDS [NAME...]}
shift
[ $# -gt 0 ] || set -- $(for s in tests/fuzz/*_fuzz.cpp; do basename "$s" _fuzz.cpp; done)
for t in "$@"; do
    d=build-fuzz/long/$t
    mkdir -p "$d/corpus" "$d/artifacts"
    cp "build-fuzz/${t}_fuzz" "$d/bin"
    dict=
    case $t in
    compile | run) dict=-dict=tests/fuzz/dict/python.dict ;;
    *) [ ! -f "tests/fuzz/dict/$t.dict" ] || dict=-dict=tests/fuzz/dict/$t.dict ;;
    esac
    rm -f "$d/ended"
    (
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            nice -n 19 "$d/bin" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
            -max_total_time="$secs" -timeout=10 -rss_limit_mb=1024 -artifact_prefix="$d/artifacts/" \
            $dict "$d/corpus" "tests/fuzz/corpus/$t" >> "$d/log" 2>&1 &
        pid=$!
        echo $pid > "$d/pid"
        # The run's CPU time (its fork-mode parent's and every reaped job's),
        # sampled while it runs: the last sample is the run's.
        echo 0 > "$d/cpu-last"
        while [ -r "/proc/$pid/stat" ] && ! grep -q ') Z ' "/proc/$pid/stat"; do
            awk '{print ($14 + $15 + $16 + $17) / 100}' "/proc/$pid/stat" > "$d/cpu-last.new" 2>/dev/null &&
                mv "$d/cpu-last.new" "$d/cpu-last"
            sleep 10
        done
        wait $pid || true
        cat "$d/cpu-last" >> "$d/cpu-done"
        date +%s > "$d/ended"
    ) &
    echo "started $t for $secs s (log $d/log)"
done
