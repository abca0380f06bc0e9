#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a while, one after another, on a copy of its seed corpus in build-fuzz/ so that the
# corpus in fuzz/corpus/ stays as it is. Fails when any target finds a crash, a leak, a timeout or a broken
# property; the input that did it is left in build-fuzz/findings/<target>/ and its path printed.
#
#   scripts/fuzz.sh [--seconds N] [target...]     (default 60 seconds each, every target)
#   scripts/fuzz.sh --seconds 3600                (a long run)
#   build-fuzz/fuzz/fuzz_<target> <input file>    (replays one input)
set -euo pipefail

cd "$(dirname "$0")/.."

seconds=60
targets=()
while (($#)); do
    case "$1" in
    --seconds)
        seconds="${2:?--seconds needs a number}"
        shift 2
        ;;
    --seconds=*)
        seconds="${1#--seconds=}"
        shift
        ;;
    -h | --help)
        sed -n '2,10p' "$0"
        exit 0
        ;;
    *)
        targets+=("$1")
        shift
        ;;
    esac
done
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "--seconds takes a whole number above 0" >&2
    exit 2
fi

all_targets=(settings_reader tasks_reader saved_timer_reader command_table time_readers scheduler_answers)
if ((${#targets[@]} == 0)); then
    targets=("${all_targets[@]}")
fi
for target in "${targets[@]}"; do
    if [ ! -d "fuzz/corpus/$target" ]; then
        echo "unknown fuzz target: $target (known: ${all_targets[*]})" >&2
        exit 2
    fi
done

cmake --preset fuzz -DVELMORA_WERROR=ON >/dev/null
cmake --build --preset fuzz

# The targets write their input files into a data folder of their own; on tmpfs that costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

build=build-fuzz
failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/logs/$target.log"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    cp fuzz/corpus/"$target"/* "$corpus"/

    echo "== $target: ${seconds} s"
    status=0
    "$build/fuzz/fuzz_$target" "$corpus" \
        -dict=fuzz/json.dict -max_len=65536 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "   executions: ${executions:-?}, corpus: $(find "$corpus" -type f | wc -l) inputs"
    if ((status != 0)); then
        failed+=("$target")
        echo "   FAILED (exit $status); the end of $log:"
        tail -n 40 "$log" | sed 's/^/   | /'
        grep -h "Test unit written to" "$log" | sed 's/^/   reproducer: /' || true
    fi
done

if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: ${#targets[@]} targets ran ${seconds} s each, no fault found"
