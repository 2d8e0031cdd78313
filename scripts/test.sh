#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: in a normal build,
# then built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

scripts/build.sh build
ctest --test-dir build --output-on-failure -j2
scripts/package_check.sh build

scripts/build.sh build-san -DQB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-san --output-on-failure -j2
