#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer, starts a Firebird server on
# loopback for the server tests, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUORVEL_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON >/dev/null
jobs=${QUORVEL_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"

fbdir="$PWD/$build/fbserver"
export QUORVEL_TEST_FB_PORT=${QUORVEL_TEST_FB_PORT:-30517}
export QUORVEL_TEST_FB_PASSWORD=${QUORVEL_TEST_FB_PASSWORD:-$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')}
export QUORVEL_TEST_FB_SERVER="127.0.0.1/$QUORVEL_TEST_FB_PORT"
scripts/fbserver.sh start "$fbdir" "$QUORVEL_TEST_FB_PORT" "$QUORVEL_TEST_FB_PASSWORD"
trap "\"$PWD/scripts/fbserver.sh\" stop \"$fbdir\"" EXIT

cd "$build"
ctest --output-on-failure -j "${QUORVEL_CTEST_JOBS:-$jobs}" --timeout 600
