#!/usr/bin/env bash
# The download tests that need the loopback HTTPS server: starts it with a fresh CA, then runs
# them with that CA trusted (Wine: in a private mount namespace, see tests/support/README.md).
# ctest-cost: linux 50
set -euo pipefail
. "$KRV_SOURCE_DIR/tests/support/server.sh"
work=$(mktemp -d)
krv_server_start "$work"
trap 'krv_server_stop; rm -rf "$work"' EXIT

if [ "$KRV_TARGET" = windows ]; then
  run=("$KRV_WINE_RUN" "$KRV_BUILD_DIR/tests/unit_tests.exe")
else
  run=("$KRV_BUILD_DIR/tests/unit_tests")
fi
krv_with_test_ca "${run[@]}" --gtest_filter='DownloadTest.*:ResumeTest.*' --gtest_color=no | tee "$work/out.txt"
# A test that skipped here did not see the server: that is a failure of this scenario.
if grep -q '^\[  SKIPPED \]' "$work/out.txt"; then
  echo "some download tests were skipped" >&2
  exit 1
fi
grep -q '^\[  PASSED  \] [1-9]' "$work/out.txt"
