#!/usr/bin/env bash
# Planted libraries: copies of a library that only records that it was loaded lie beside the
# setup (in a Downloads-like folder), in the current folder and in the temporary folder where the
# uninstaller relocates itself, under the name of every library the setup loads by import or at
# run time. Wine is told to prefer native copies of exactly those names, which is how Windows
# treats a library that is not a KnownDLL and sits in a program's folder. The setup is then run
# through every path that loads a library: the runtime offer's message box, the uninstaller's
# relocation and second stage, a download with the SHA-256 of the file, the signature check of a
# bootstrapper. No record may appear. A control first shows that the rig does find planted copies.
# KRV_PLANTING_EXE runs another product executable (for instance an older build) instead.
# ctest-cost: 205
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
"$KRV_SOURCE_DIR/tests/support/make_signed_standins.sh" "$KRV_BUILD_DIR/tools/bootstrapper_standin.exe" "$work/files"
head -c 300000 /dev/urandom >"$work/files/payload.bin"
krv_server_start "$work" --dir "$work/files"
krv_display_start
trap 'timeout 20 "$WINESERVER" -k 2>/dev/null || true; krv_server_stop; krv_display_stop; rm -rf "$work"' EXIT

wine=$KRV_WINE_RUN
krv_wine_user
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Every library the programs below were seen loading under Wine (WINEDEBUG=+loaddll) that is not
# a KnownDLL, and the usual planting targets besides.
names=(
  winhttp bcrypt bcryptprimitives wintrust crypt32 cryptbase cryptsp cryptnet rsaenh ncrypt msasn1
  secur32 sspicli schannel dnsapi iphlpapi netapi32 wininet urlmon winnsi nsi mswsock dhcpcsvc
  zlib1 version uxtheme dwmapi userenv profapi propsys winmm dbghelp dbgcore wldp
  comctl32 textshaping windows.storage edputil ntmarta mpr winspool apphelp
  webview2loader embeddedbrowserwebview
)
plant=$work/Téléchargements
cwd=$work/dossier-courant
markers=$work/markers
mkdir -p "$plant" "$cwd" "$markers"
setup=${KRV_PLANTING_EXE:-$KRV_BUILD_DIR/KRVStageForgeSetup.exe}
cp "$setup" "$plant/KRVStageForgeSetup.exe"
for tool in download_file check_signature load_library; do cp "$KRV_BUILD_DIR/tools/$tool.exe" "$plant/"; done
# A planted copy lacking a function its caller needs ends the process, not in a waiting debugger.
overrides="mscoree,mshtml=;winedbg.exe=d;$(IFS=,; echo "${names[*]}")=n,b"
export KRV_PLANT_MARKERS
KRV_PLANT_MARKERS=$(winpath "$markers")

# Names Wine's own libraries load from a program's folder where Windows takes them from System32:
# Wine's user32 imports zlib1 and version (found below, before any code of ours runs), and Wine's
# WinHTTP delay-loads the libraries it names (crypt32, secur32…) without the process's default DLL
# folders. A planted copy of those tests Wine's loader, not ours, and breaks the run (it lacks
# their functions): not planted.
wine_own=()
wine_libs=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# The libraries a Wine library names, and those they name in turn.
wine_refs() {
  local seen=" $1 " todo=("$1") lib ref
  while [ ${#todo[@]} -gt 0 ]; do
    lib=${todo[0]}
    todo=("${todo[@]:1}")
    [ -f "$wine_libs/$lib.dll" ] || continue
    while read -r ref; do
      [[ "$seen" == *" $ref "* ]] && continue
      seen+="$ref "
      todo+=("$ref")
    done < <(strings "$wine_libs/$lib.dll" | sed -n 's/^\([A-Za-z0-9_.-]*\)\.dll$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
  done
  sed "s/^ $1 //" <<<"$seen"
}
# Lays the planted copies beside the programs, in the current folder and in the temporary folder,
# leaving out Wine's own names and those given.
plant_all() {
  local name dir
  for name in "${names[@]}"; do
    for dir in "$plant" "$cwd" "$TEMP_U"; do
      if [[ " ${wine_own[*]} $* " == *" $name "* ]]; then
        rm -f "$dir/$name.dll"
      else
        cp "$KRV_BUILD_DIR/standins/planted_library.dll" "$dir/$name.dll"
      fi
    done
  done
}

# Runs a program of the planted folder from the planted current folder, with the overrides.
planted() { (cd "$cwd" && WINEDLLOVERRIDES=$overrides "$@"); }
loaded() { ls "$markers"; }
begin() { case=$1; echo "== $case"; }

begin wine-own
plant_all
for round in 1 2 3; do
  planted "$wine" "$plant/download_file.exe" --idle >/dev/null 2>&1 || true
  timeout 60 "$WINESERVER" -w || true
  [ -n "$(loaded)" ] || break
  for m in "$markers"/*; do wine_own+=("$(basename "$m" .dll.loaded)"); done
  rm -f "$markers"/*
  plant_all
done
[ -z "$(loaded)" ] || fail "Wine's own loading did not settle"
echo "not planted, loaded by Wine's own libraries before main: ${wine_own[*]}"

begin control
[ "$(planted "$wine" "$plant/load_library.exe" bcrypt.dll | tr -d '\r')" = loaded ] || fail "the control did not load"
[ -f "$markers/bcrypt.dll.loaded" ] || fail "a planted library loaded by bare name left no record: the rig proves nothing"
timeout 60 "$WINESERVER" -w || true
rm -f "$markers"/*

begin offer
(
  set +e
  planted timeout 120 "$wine" "$plant/KRVStageForgeSetup.exe" >/dev/null 2>&1
  echo $? >"$work/offer.rc"
) &
runner=$!
krv_answer "KRV Stage Forge" n || fail "no runtime offer box"
wait "$runner"
[ "$(cat "$work/offer.rc")" = 0 ] || fail "exit status $(cat "$work/offer.rc")"

begin uninstall
rm -f "$TEMP_U/krv-desinstallation.exe"
# The planted folder holds no installation: the copy refuses it (2) and removes nothing.
status=0
planted timeout 120 "$wine" "$plant/KRVStageForgeSetup.exe" -uninstall -silent >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "exit status $status"
timeout 60 "$WINESERVER" -w || fail "processes still running"
[ -f "$TEMP_U/krv-desinstallation.exe" ] || fail "no relocation: the second stage did not run from the temporary folder"
[ -f "$plant/KRVStageForgeSetup.exe" ] || fail "the planted folder was touched"

begin download
winhttp_own=$(wine_refs winhttp)
echo "not planted for the download, named by Wine's WinHTTP or the libraries it names: $winhttp_own"
plant_all $winhttp_own
planted krv_with_test_ca "$wine" "$plant/download_file.exe" "$KRV_SERVER_URL/payload.bin" \
  "$(winpath "$work/payload.bin")" || fail "download failed"
cmp -s "$work/payload.bin" "$work/files/payload.bin" || fail "downloaded file differs"

begin digest
plant_all
digest=$(planted "$wine" "$plant/download_file.exe" --sha256 "$(winpath "$work/payload.bin")" | tr -d '\r') || true
[ "$digest" = "$(sha256sum <"$work/files/payload.bin" | cut -d' ' -f1)" ] || fail "digest wrong: $digest"

begin signature
# Crypt32 is loaded by the signature check itself, right after WinTrust: planted, so a bare-name
# load of it shows. Wine's WinTrust, loaded from System32, takes its own Crypt32 from there too.
wintrust_own=$(wine_refs wintrust | tr ' ' '\n' | grep -vx crypt32 | tr '\n' ' ')
echo "not planted for the signature check, named by Wine's WinTrust or the libraries it names: $wintrust_own"
plant_all $wintrust_own
verdict=$(planted "$wine" "$plant/check_signature.exe" "$(winpath "$work/files/good.exe")" "Microsoft Corporation" | tr -d '\r') || true
[ -n "$verdict" ] || fail "no verdict from the signature check"

timeout 60 "$WINESERVER" -w || true
begin markers
if [ -n "$(loaded)" ]; then
  for m in "$markers"/*; do fail "$(basename "$m" .loaded) planted copy loaded by: $(iconv -f UTF-16LE -t UTF-8 <"$m" | tr '\n' ' ')"; done
fi
echo "planting scenarios: $failures failure(s)"
[ "$failures" = 0 ]
