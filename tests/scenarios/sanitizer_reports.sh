#!/usr/bin/env bash
# A sanitizer report fails the program that makes it, so the test that ran it fails with the
# report in its output: tests/tools/sanitizer_probe, built like every program of the Linux debug
# build, commits a signed overflow, a bad downcast (the vptr check) and a heap overflow, each
# caught, reported on stderr and fatal; without the fault it ends with 0 and says nothing.
# Then the root of WebKit's false "invalid vptr": no executable of the build exports a function,
# so WebKit's code never runs our instrumented copy of a library template.
set -uo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
probe=$KRV_BUILD_DIR/tools/sanitizer_probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

"$probe" clean >"$work/out" 2>"$work/err"
code=$?
if [ "$code" = 0 ] && [ ! -s "$work/err" ]; then
  echo "ok: without a fault: status 0, nothing on stderr"
else
  echo "FAIL: without a fault: status $code"; cat "$work/out" "$work/err"; status=1
fi
grep -qx "sanitized: yes" "$work/out" || { echo "not a sanitized build: nothing to show"; exit 77; }

# mode|what the report must say
for row in "overflow|runtime error: signed integer overflow: .* cannot be represented in type 'int'" \
           "bad-cast|runtime error: downcast of address 0x[0-9a-f]* which does not point to an object of type 'Square'" \
           "heap-overflow|ERROR: AddressSanitizer: heap-buffer-overflow"; do
  mode=${row%%|*} report=${row#*|}
  "$probe" "$mode" >"$work/out" 2>"$work/err"
  code=$?
  if [ "$code" != 0 ] && grep -q "$report" "$work/err" && ! grep -q "went on" "$work/out"; then
    echo "ok: $mode: status $code, the report on stderr, nothing after it"
  else
    echo "FAIL: $mode: status $code (0 or a run that went on is a fault let through)"; status=1
  fi
  sed 's/^/    /' "$work/err" | head -n 8
done

# The executables' exported functions: a library that carries the same function (an instance of
# a library template, say) would run the executable's instrumented copy in its place.
for exe in "$KRV_BUILD_DIR/krv-setup" "$KRV_BUILD_DIR"/tools/* "$KRV_BUILD_DIR"/tests/unit_tests \
           "$KRV_BUILD_DIR"/tests/integration_tests; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  nm -D --defined-only "$exe" | awk '$2 ~ /^[TWi]$/ {print $3}' >"$work/exported"
  if [ ! -s "$work/exported" ]; then
    echo "ok: $(basename "$exe") exports no function"
  else
    echo "FAIL: $(basename "$exe") exports $(wc -l <"$work/exported") functions:"
    c++filt <"$work/exported" | head -n 5 | sed 's/^/    /'
    status=1
  fi
done
exit $status
