#pragma once
#include "core/error.h"

namespace krv {

// The exit status of a headless install or a quiet uninstall, by failure class: 0 done; 1 any
// other failure; 2 a refused switch or folder; 3 server or network; 4 disk full or a file that
// cannot be written; 5 files in use; 6 the components' npm install; 7 another setup running;
// 8 files left after an uninstall; 9 a product archive whose signature does not prove it ours. docs/administrator.md says the same for deployment tools.
int exitStatusFor(const Error& e);

}  // namespace krv
