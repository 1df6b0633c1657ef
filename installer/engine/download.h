#pragma once
#include <string>

#include "core/error.h"

namespace krv {

// Fetches url over HTTPS into dest, reporting progress for phase between from and to percent.
Error download(const std::string& url, const std::string& dest, const std::string& phase, double from, double to);

}  // namespace krv
