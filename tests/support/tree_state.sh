# Sourced by scenario scripts that compare what a folder holds before and after a run.
#
#   krv_tree_state <folder>   every entry below the folder (type, path, size of files) and the
#                             SHA-256 of every file, sorted; "(no folder)" when it does not exist.
#                             Given the parent of an install folder, anything left beside it shows.

krv_tree_state() {
  if [ -d "$1" ]; then
    (cd "$1" && find . -printf '%y %p %s\n' | sed 's/^d \(.*\) [0-9]*$/d \1/' | LC_ALL=C sort &&
      find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
  else
    echo "(no folder)"
  fi
}
