#!/usr/bin/env bash
# The install sequence and the Node.js stage against the loopback HTTPS server, with real zip
# archives, real npm, and on the Windows build the real Windows Node.js and reg.exe under Wine:
# every test of integration_tests but the stopping errors' table, which install_errors.sh runs
# beside it.
# ctest-cost: linux 170 windows 390
set -euo pipefail
. "$KRV_SOURCE_DIR/tests/support/integration_tests.sh"
krv_integration_tests --gtest_filter=-Install.StoppingErrorsLeaveTheMachineAsItWas
