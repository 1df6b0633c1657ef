/*
 * Reads an open file from start to end in blocks of at most 64 KiB, handing each to a callback.
 */
#include "platform/infile.h"

#include <vector>

namespace krv {

Error InFile::readBlocks(const std::function<Error(const char* data, size_t n)>& take) const {
    std::vector<char> buf(1 << 16);
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if (Error e = readAt(at, buf.data(), buf.size(), got)) return e;
        // An empty file ends here without take being called.
        if (got == 0) return {};
        if (Error e = take(buf.data(), got)) return e;
        at += got;
    }
}

}  // namespace krv
