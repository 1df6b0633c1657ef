#pragma once
// Archives written by tests/support/make_zips.py (ctest runs it before the unit tests) and
// helpers to compare folder trees.
#include <map>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

namespace krv::test {

inline std::string zipFixture(const std::string& name) {
#ifdef _WIN32
    // Under Wine the fixtures lie beside the test binary's folder, like the tools.
    return joinPath({pathDir(pathDir(selfPath())), "zips", name});
#else
    return joinPath({KRV_ZIPS_DIR, name});
#endif
}

// Every file (its bytes) and folder ("<dir>") below root, keyed by the path relative to root
// with "/" separators; root itself is left out.
inline std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    const std::string base = cleanPath(root);
    walk(base, [&](const WalkEntry& e) {
        if (e.path.size() <= base.size()) return;
        std::string rel = e.path.substr(base.size() + 1);
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::string data = "<dir>";
        if (!e.isDir && readFile(e.path, data)) data = "<unreadable>";
        out[rel] = data;
    });
    return out;
}

}  // namespace krv::test
