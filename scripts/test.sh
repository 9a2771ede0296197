#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The
# headless tests run first, with no display and no X server; the others run
# inside a virtual X server, because the OpenGL tests and the end-to-end tests
# need a real window and context. The unit, OpenGL and end-to-end tests then
# run once more on a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-san), and the fuzz target runs for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
env -u DISPLAY -u WAYLAND_DISPLAY \
    ctest --test-dir build --output-on-failure -j "$(nproc)" -L headless
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build --output-on-failure -j "$(nproc)" -LE headless

if [ "${CI:-}" = "true" ]; then
    export CXXFLAGS="${CXXFLAGS:-} -Werror"
fi
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Release -DENABLE_ASAN=ON -DENABLE_UBSAN=ON \
    >/dev/null
cmake --build build-san -j "$(nproc)" --target orbitlantern unit_tests gl_tests e2e_tests
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-san --output-on-failure -j "$(nproc)" -LE headless \
        -E '^headless_tests_NOT_BUILT$'

if [ -x scripts/fuzz.sh ]; then
    scripts/fuzz.sh
fi
