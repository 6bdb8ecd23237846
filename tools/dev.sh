#!/bin/sh
# Developer entry point: installs the Debian packages the build needs when
# they are missing, builds, and runs the simulated board or the tests.
#
#   tools/dev.sh run [ARGS...]   build, then boot the board (or run ostrel ARGS,
#                                e.g. `tools/dev.sh run run examples/hello.py`)
#   tools/dev.sh test            build and run every test, also under sanitizers
#   tools/dev.sh arm             build the portable firmware for Cortex-M0+
#   tools/dev.sh fuzz [SECONDS]  build the fuzz targets and run each (default 60 s)
#
# The test run fails on any failed test, sanitizer report, compiler warning,
# Cortex-M0 smoke difference, image growth beyond the size baseline
# (tools/check-size.py), frame above the stack budget (tools/check-stack.py)
# C/C++ file that clang-format would change, or fuzzing finding. Its switches, from the environment:
#   OSTREL_WERROR=OFF        warnings stay warnings (default ON in the test run)
#   OSTREL_CHECK_FORMAT=OFF  skip the formatting check (default ON in the test run)
#   OSTREL_FUZZ_SECONDS=N    fuzz each target N seconds (default: a share of 2 min)
#   JOBS=N, TEST_JOBS=N      build and test parallelism (default: the cores, twice the cores)
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Tests run twice as many at a time as there are cores: most board and drive
# tests spend their time waiting on a simulated board's timers, not computing.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

need_packages() {
    missing=""
    for p in g++-multilib cmake ninja-build libmbedtls-dev:i386 libgtest-dev:i386 python3 \
             gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi \
             qemu-system-arm clang-14 libclang-rt-14-dev clang-format-14 dosfstools mtools \
             python3-serial python3-pexpect picocom tmux python3-msgpack libnbd-bin \
             libpng-dev:i386 python3-pil xfonts-base; do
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
    # Warnings are errors where OSTREL_WERROR=ON (the test run sets it); a
    # developer's own build is never blocked by one.
    cmake -S . -B "$dir" -G Ninja -DOSTREL_WERROR="${OSTREL_WERROR:-OFF}" "$@" >/dev/null
    ninja -C "$dir" -j "$JOBS"
}

build_program() {  # build_program DIR [cmake options...]: only the host program
    dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DOSTREL_WERROR="${OSTREL_WERROR:-OFF}" "$@" >/dev/null
    ninja -C "$dir" -j "$JOBS" ostrel
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Every ctest run also fails on a sanitizer report: ASan always stops the
# program; UBSan is built not to recover and told to stop, so a report is
# never only a line on stderr.
run_ctest() {  # run_ctest DIR [ctest options...]
    dir=$1; shift
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$TEST_JOBS" "$@") || fail "tests in $dir"
}

# The fuzz targets are tests/fuzz/NAME_fuzz.cpp; each with a seed folder
# tests/fuzz/corpus/NAME runs for SECONDS. A target that fails to start,
# exits non-zero, leaves an artifact or prints any sanitizer report fails
# the run: UBSan is told to stop at its first report (which libFuzzer then
# saves as a crash), and the log is searched too, for reports that do not
# stop the program.
# The dictionary option of a target: tests/fuzz/dict/NAME.dict, or the
# Python one for the targets that read source.
fuzz_dict() {  # fuzz_dict NAME
    case $1 in
    compile | run) echo "-dict=tests/fuzz/dict/python.dict" ;;
    *) [ ! -f "tests/fuzz/dict/$1.dict" ] || echo "-dict=tests/fuzz/dict/$1.dict" ;;
    esac
}

fuzz_all() {  # fuzz_all SECONDS
    secs=$1
    rm -f build-fuzz/crash-* build-fuzz/timeout-* build-fuzz/leak-* build-fuzz/oom-*
    status=0
    ran=0
    for src in tests/fuzz/*_fuzz.cpp; do
        t=$(basename "$src" _fuzz.cpp)
        seeds=tests/fuzz/corpus/$t
        if [ ! -d "$seeds" ]; then
            echo "fuzz target $t has no seed folder $seeds: not run"
            continue
        fi
        ran=$((ran + 1))
        work=build-fuzz/corpus-$t
        log=build-fuzz/fuzz-$t.log
        mkdir -p "$work"
        echo "fuzzing $t for $secs s"
        # New inputs go to the scratch corpus; the checked-in seeds are read only.
        rc=0
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            "build-fuzz/${t}_fuzz" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1 \
            $(fuzz_dict "$t") -artifact_prefix=build-fuzz/ "$work" "$seeds" >"$log" 2>&1 || rc=$?
        grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|SUMMARY|artifact)" "$log" | tail -n 4 || :
        if [ "$rc" -ne 0 ]; then
            echo "fuzz target $t exited with status $rc; the end of $log:"
            tail -n 30 "$log"
            status=1
        elif grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|^SUMMARY: " "$log"; then
            echo "fuzz target $t printed a sanitizer report ($log):"
            grep -E -A 12 "runtime error:|ERROR: " "$log" | head -n 40
            status=1
        elif ! grep -q "^Done [0-9]* runs" "$log"; then
            echo "fuzz target $t did not finish its run ($log):"
            tail -n 30 "$log"
            status=1
        fi
    done
    [ "$ran" -gt 0 ] || { echo "no fuzz target has a seed folder"; status=1; }
    found=$(find build-fuzz -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \))
    if [ -n "$found" ]; then
        echo "fuzzing found a fault:"
        echo "$found"
        status=1
    fi
    [ "$status" -eq 0 ] || fail "fuzzing"
}

# The CI's fuzz smoke: OSTREL_FUZZ_SECONDS per target, else a share of about
# two minutes over all targets, between 5 and 30 seconds each (the targets
# run one after the other; each uses one core).
fuzz_smoke_seconds() {
    if [ -n "${OSTREL_FUZZ_SECONDS:-}" ]; then
        echo "$OSTREL_FUZZ_SECONDS"
        return
    fi
    n=0
    for src in tests/fuzz/*_fuzz.cpp; do
        [ -d "tests/fuzz/corpus/$(basename "$src" _fuzz.cpp)" ] && n=$((n + 1))
    done
    [ "$n" -gt 0 ] || n=1
    s=$((120 / n))
    [ "$s" -le 30 ] || s=30
    [ "$s" -ge 5 ] || s=5
    echo "$s"
}

# The portable firmware on the emulated Cortex-M0: a short program whose
# output must match, then the image's size and stack use against their
# checked-in limits.
arm_checks() {
    tools/arm-run tests/arm/smoke.py > build-arm/smoke.out || fail "Cortex-M0 smoke run (status $?)"
    tail -n 1 build-arm/smoke.out
    head -n -1 build-arm/smoke.out | diff -u tests/arm/smoke.exp - || fail "Cortex-M0 smoke output"
    echo "Cortex-M0 smoke test: ok"
    tools/check-size.py || fail "Cortex-M0 image size (baseline tests/arm/size_baseline.txt)"
    tools/check-stack.py || fail "Cortex-M0 stack budget"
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
        exec ./build/ostrel
    fi
    exec ./build/ostrel "$@"
    ;;
test)
    need_packages
    export OSTREL_WERROR="${OSTREL_WERROR:-ON}"
    if [ "${OSTREL_CHECK_FORMAT:-ON}" = ON ]; then
        tools/check-format.sh || fail "formatting (tools/check-format.sh -d shows the differences)"
    fi
    build build -DCMAKE_BUILD_TYPE=Release
    run_ctest build
    # The VM's portable switch dispatch (the board runs the label table).
    # The script tests need only the program: the test binaries are not built.
    build_program build-switch -DCMAKE_BUILD_TYPE=Release -DOSTREL_SWITCH_DISPATCH=ON
    run_ctest build-switch -R '^py/'
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON
    run_ctest build-asan
    # Collecting at every allocation shows a missing root or a use of freed
    # memory at once; the heap-heavy unit tests and every script test run so.
    build build-stress -DCMAKE_BUILD_TYPE=Release -DOSTREL_GC_STRESS=ON
    run_ctest build-stress -R '^(Gc|Map|Obj|Qstr|Print|Parse|Lexer|Compile|Mpz)|^py/'
    "$0" arm
    arm_checks
    "$0" fuzz "$(fuzz_smoke_seconds)"
    echo "all checks passed"
    ;;
fuzz)
    need_packages
    CC=clang-14 CXX=clang++-14 build build-fuzz -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF
    fuzz_all "${1:-60}"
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
