#!/bin/sh
# Developer entry point: installs the Debian packages the build needs when
# they are missing, builds, and runs the simulated board or the tests.
#
#   tools/dev.sh run [ARGS...]   build, then run the host program (ostrel ARGS)
#   tools/dev.sh test            build and run every test, also under sanitizers
#   tools/dev.sh arm             build the portable firmware for Cortex-M0+
#   tools/dev.sh fuzz [SECONDS]  build the fuzz targets and run each (default 60 s)
set -eu
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)

need_packages() {
    missing=""
    for p in g++-multilib cmake ninja-build libmbedtls-dev:i386 libgtest-dev:i386 python3 \
             gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi \
             qemu-system-arm clang-14 libclang-rt-14-dev dosfstools mtools; do
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "installing:$missing"
        if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
        $SUDO dpkg --add-architecture i386
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
    fi
}

build() {  # build DIR [cmake options...]
    dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    ninja -C "$dir" -j "$JOBS"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
run)
    # The build's progress goes to standard error: standard output is the
    # program's alone.
    need_packages >&2
    build build -DCMAKE_BUILD_TYPE=Release >&2
    if [ $# -eq 0 ]; then
        exec ./build/ostrel run examples/hello.py
    fi
    exec ./build/ostrel "$@"
    ;;
test)
    need_packages
    build build -DCMAKE_BUILD_TYPE=Release
    (cd build && ctest --output-on-failure -j "$JOBS")
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$JOBS")
    # Collecting at every allocation shows a missing root or a use of freed
    # memory at once; the unit tests and the heap-heavy script tests run so.
    build build-stress -DCMAKE_BUILD_TYPE=Release -DOSTREL_GC_STRESS=ON
    (cd build-stress && ctest --output-on-failure -j "$JOBS" -R '^(Gc|Map|Obj|Qstr|Print|Parse|Lexer|Compile|Mpz)|py/(exhaustion|containers|basics|classes|gc)/')
    "$0" arm
    # The portable firmware on the emulated Cortex-M0: a short program whose
    # output must match.
    tools/arm-run tests/arm/smoke.py > build-arm/smoke.out
    tail -n 1 build-arm/smoke.out
    head -n -1 build-arm/smoke.out | diff -u tests/arm/smoke.exp - && echo "Cortex-M0 smoke test: ok"
    "$0" fuzz 60
    ;;
fuzz)
    need_packages
    secs=${1:-60}
    CC=clang-14 CXX=clang++-14 build build-fuzz -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF
    rm -f build-fuzz/crash-* build-fuzz/timeout-* build-fuzz/leak-* build-fuzz/oom-*
    for t in compile run gen; do
        work=build-fuzz/corpus-$t
        mkdir -p "$work"
        echo "fuzzing $t for $secs s"
        # New inputs go to the scratch corpus; the checked-in seeds are read only.
        build-fuzz/${t}_fuzz -max_total_time="$secs" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1 \
            -artifact_prefix=build-fuzz/ "$work" tests/fuzz/corpus/$t 2>&1 \
            | grep -E "^(#[0-9]+.*DONE|stat::|==[0-9]+==|SUMMARY|artifact)" | tail -n 8 || true
    done
    found=$(find build-fuzz -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \))
    if [ -n "$found" ]; then
        echo "fuzzing found a fault:"
        echo "$found"
        exit 1
    fi
    ;;
arm)
    need_packages
    build build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
    ;;
*)
    echo "usage: tools/dev.sh run|test|arm|fuzz" >&2
    exit 2
    ;;
esac
