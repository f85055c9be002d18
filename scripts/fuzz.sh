#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in ./build-fuzz and
# runs each of them for SECONDS (default 60), all at once. A crash, a
# sanitizer report, a leak or an input that takes more than a second fails the
# run; the input is kept in build-fuzz/fuzz/artifacts/.
#   bash scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${QUORVEL_FUZZ_BUILD:-build-fuzz}"
if ! command -v "${CXX_FUZZ:-clang++}" >/dev/null; then
    echo "fuzz.sh needs clang with libFuzzer: apt-get install clang libclang-rt-14-dev" >&2
    exit 2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
    -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_UI=OFF >/dev/null
targets=(inspect rebuild faults undo probe)
cmake --build "$build" --target "${targets[@]/#/quorvel-fuzz-}" quorvel-fuzz-corpus \
    quorvel-fuzz-probe-corpus

fuzz="$(cd "$build/fuzz" && pwd)"
mkdir -p "$fuzz/artifacts"
pids=()
for target in "${targets[@]}"; do
    corpus="$fuzz/corpus-$target"
    mkdir -p "$corpus"
    seeds="$fuzz/seeds" dict="$PWD/fuzz/avi.dict"
    if [[ "$target" == probe ]]; then seeds="$fuzz/seeds-probe" dict="$PWD/fuzz/probe.dict"; fi
    cp -n "$seeds"/* "$corpus"/
    "$fuzz/quorvel-fuzz-$target" "$corpus" \
        -dict="$dict" -max_len=16384 -timeout=1 -rss_limit_mb=2048 \
        -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$fuzz/artifacts/$target-" "$@" \
        >"$fuzz/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "$target: ok ($(grep -E '^#[0-9]+.*(DONE|cov)' "$fuzz/$target.log" | tail -1))"
    else
        status=1
        echo "$target: FAILED, see $fuzz/$target.log"
        tail -40 "$fuzz/$target.log"
    fi
done
exit "$status"
