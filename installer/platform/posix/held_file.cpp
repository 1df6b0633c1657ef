/*
 * Returns the given path with an empty second field, looking nothing up.
 */
#include "platform/held_file.h"

namespace krv {

HeldFile findHeldFile(const std::string& path) { return {path, ""}; }

}  // namespace krv
