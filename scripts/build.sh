#!/usr/bin/env bash
# Installs what is missing and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
if [ "${CI:-}" = "true" ]; then
    export CXXFLAGS="${CXXFLAGS:-} -Werror"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
