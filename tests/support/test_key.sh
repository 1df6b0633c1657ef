# Sourced by scenario scripts that need the setup built with a product key of their own.
#
#   krv_setup_with_key <public.pem> <file>
#       the setup of this build relinked with that key (the build's krv-setup-test-key target:
#       one small object and a link, not a second build), copied to file. Scenarios that run at
#       the same time take turns: the key's place in the build folder is one.

krv_setup_with_key() {
  local key=$1 to=$2 dir=$KRV_BUILD_DIR/test-key name=krv-setup
  [ "${KRV_TARGET:-linux}" = windows ] && name=KRVStageForgeSetup.exe
  mkdir -p "$dir"
  (
    flock 9
    cp "$key" "$dir/public.pem"
    cmake --build "$KRV_BUILD_DIR" --target krv-setup-test-key >"$dir/build.log" 2>&1 ||
      { cat "$dir/build.log" >&2; exit 1; }
    cp "$dir/$name" "$to"
  ) 9>"$dir.lock"
}
