#pragma once

namespace krv {

// Deletes the registration key with all its values; reports nothing.
void unregisterApp();

}  // namespace krv
