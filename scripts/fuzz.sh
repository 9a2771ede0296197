#!/usr/bin/env bash
# Builds the parameter-file fuzz target with clang (ASan + UBSan) in build-fuzz,
# seeds it with the parser's test fixtures and runs it for a bounded time.
# Fails on any crash, sanitizer report or unusable accepted view.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang and clang++ are needed (scripts/deps.sh installs them)" >&2
    exit 1
fi

mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_FUZZ=ON -DBUILD_TESTING=OFF >"$build/configure.log" 2>&1 ||
   ! cmake --build "$build" -j "$(nproc)" --target parse_fuzz parse_corpus \
        >"$build/build.log" 2>&1; then
    tail -n 30 "$build/configure.log" "$build/build.log" 2>/dev/null >&2 || true
    echo "fuzz: building the fuzz target failed" >&2
    exit 1
fi
rm -f "$build/configure.log" "$build/build.log"

rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/corpus"
"$build/fuzz/parse_corpus" "$build/seeds" >/dev/null

log="$build/fuzz.log"
if ! "$build/fuzz/parse_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
        -dict=fuzz/parse.dict -artifact_prefix="$build/" \
        "$build/corpus" "$build/seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: parse_fuzz failed; the input is saved in $build/ (see $log)" >&2
    exit 1
fi
echo "fuzz: parse_fuzz ran ${seconds}s without a crash ($(ls "$build/corpus" | wc -l) corpus files)"
