# Sourced by scripts that build the product exe from the committed tree (HEAD), not the working
# files: krv_build_committed <repository> <folder> [cmake option]... exports HEAD into
# <folder>/src, builds the Release exe in <folder>/build with those options and prints its path;
# fails when any step does.
# Each step returns on failure itself: errexit does not hold inside a command substitution.
krv_build_committed() {
  local repo=$1 dir=$2
  shift 2
  mkdir -p "$dir/src" || return 1
  git -C "$repo" archive HEAD | tar -x -C "$dir/src" || return 1
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$dir/src/cmake/mingw-w64.cmake" "$@" >/dev/null || return 1
  cmake --build "$dir/build" -j "${JOBS:-2}" --target krv-setup >/dev/null || return 1
  echo "$dir/build/KRVStageForgeSetup.exe"
}
