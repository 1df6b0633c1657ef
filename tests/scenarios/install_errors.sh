#!/usr/bin/env bash
# Every fault that stops an install, on a fresh machine and over an installed version, against
# the loopback HTTPS server (real zip archives and npm; on the Windows build the real Windows
# Node.js and reg.exe under Wine): the error step, then the machine as it was.
# ctest-cost: linux 130 windows 300
set -euo pipefail
. "$KRV_SOURCE_DIR/tests/support/integration_tests.sh"
krv_integration_tests --gtest_filter=Install.StoppingErrorsLeaveTheMachineAsItWas
