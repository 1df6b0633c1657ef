#pragma once
// Archives written by tests/support/make_zips.py (ctest runs it before the unit tests).
#include <string>

#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

namespace krv::test {

inline std::string zipFixture(const std::string& name) {
#ifdef _WIN32
    // Under Wine the fixtures lie beside the test binary's folder, like the tools.
    return joinPath({pathDir(pathDir(selfPath())), "zips", name});
#else
    return joinPath({KRV_ZIPS_DIR, name});
#endif
}

}  // namespace krv::test
