#!/usr/bin/env bash
# Bounded fuzzing of the zip reader and unzip (libFuzzer, ASan, UBSan), seeded with small
# archives from the test fixtures script. Linux build only: clang builds the target itself.
# ctest-cost: 280
set -euo pipefail
[ "${KRV_TARGET:-linux}" = linux ] || exit 77
src=${KRV_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d /tmp/krv-zip-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -g1 -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/installer" -I"$work" \
  "$src/tests/fuzz/zip_reader_fuzz.cpp" \
  "$src/installer/engine/zip_reader.cpp" "$src/installer/engine/unzip.cpp" \
  "$src/installer/platform/posix/infile.cpp" "$src/installer/platform/posix/fs.cpp" "$src/installer/platform/fs_common.cpp" \
  "$src/installer/platform/posix/env.cpp" "$src/installer/platform/path.cpp" \
  "$src/installer/platform/setup_log.cpp" "$src/installer/platform/process_common.cpp" \
  "$src/installer/platform/posix/process.cpp" \
  "$src/installer/core/step.cpp" "$src/installer/core/json.cpp" "$src/installer/core/text.cpp" \
  -lz -o "$work/zip_fuzz"

# The seeds come from the archives the unit tests read (ctest makes them first), or are made here
# when the script runs alone.
zips=${KRV_BUILD_DIR:-}/zips
if [ -z "${KRV_BUILD_DIR:-}" ] || [ ! -f "$zips/worked.zip" ]; then
  zips=$work/zips
  python3 "$src/tests/support/make_zips.py" "$zips" >/dev/null
fi
mkdir -p "$work/corpus"
for z in worked separators hostile corrupt bad_crc encrypted bzip2 folder_attrs crafted_zip64 \
         steps_few empty py_zip64 py_descriptors infozip_stream; do
  cp "$zips/$z.zip" "$work/corpus/"
done

cd "$work"
if ! TMPDIR="$work" ./zip_fuzz -max_total_time="${KRV_FUZZ_SECONDS:-60}" -max_len=65536 -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 corpus >fuzz.log 2>&1; then
  tail -80 fuzz.log
  # Keep the input that failed for whoever fixes it.
  keep=${KRV_BUILD_DIR:-/tmp}/zip-fuzz-crashes
  mkdir -p "$keep" && cp crash-* leak-* timeout-* oom-* "$keep/" 2>/dev/null || true
  echo "failing inputs kept in $keep"
  exit 1
fi
tail -6 fuzz.log
