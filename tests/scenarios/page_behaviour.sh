#!/usr/bin/env bash
# The installer page's behaviour in headless Chromium, with test fakes of the native side.
# Screenshots of each state at the window's size, and in forced colours, land in
# $KRV_BUILD_DIR/page-shots.
# ctest-cost: 90
set -euo pipefail
[ "${KRV_TARGET:-}" = linux ] || exit 77
: "${KRV_SOURCE_DIR:?}" "${KRV_BUILD_DIR:?}"
[ -x /usr/bin/chromium ] || { echo "chromium is missing: run scripts/deps" >&2; exit 1; }

modules="$KRV_BUILD_DIR/page-test"
# Exact versions: the audit's rules change with axe-core's releases.
packages=(playwright-core@1.66.0 axe-core@4.14.1)
for p in "${packages[@]}"; do
  if ! grep -qs "\"version\": \"${p##*@}\"" "$modules/node_modules/${p%@*}/package.json"; then
    npm install --prefix "$modules" --no-audit --no-fund --loglevel=error "${packages[@]}" >&2
    break
  fi
done

export KRV_PAGE_TEST_MODULES="$modules/node_modules"
export KRV_PAGE_SHOTS="$KRV_BUILD_DIR/page-shots"
exec node --test --test-reporter=tap "$KRV_SOURCE_DIR/tests/page/page.test.mjs"
