# Sourced by Wine scenarios that run the product exe as on a PC (after krv_wine_user):
#   krv_wine_machine <work folder>
# lays the portable Node.js fixture (real node.exe and npm) where a machine's own Node.js lives,
# so the exe finds it as it would on a PC (the build's Node.js source stays the real site), and
# puts the PowerShell stand-in on WINEPATH (PowerShell does not exist under Wine; the stand-in
# records each script it is given in <work folder>/ps/powershell-calls.jsonl).
krv_wine_machine() {
  local work=$1 support
  support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  "$support/make_node_fixture.sh" "$KRV_BUILD_DIR/fixtures/node"
  local nodejs="$WINEPREFIX/drive_c/Program Files/nodejs"
  mkdir -p "$work/node" "$nodejs" "$work/ps"
  (cd "$work/node" && unzip -q -o "$KRV_BUILD_DIR/fixtures/node/windows/node-v22.20.0-win-x64.zip")
  cp -r "$work/node/node-v22.20.0-win-x64/." "$nodejs/"
  cp "$KRV_BUILD_DIR/tools/powershell_standin.exe" "$work/ps/powershell.exe"
  export WINEPATH="Z:${work//\//\\}\\ps"
}
