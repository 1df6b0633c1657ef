#include "platform/fs.h"

namespace krv {

Error writeFile(const std::string& path, std::string_view data, unsigned mode) {
    OutFile f;
    if (Error e = f.open(path, mode)) return e;
    size_t written = 0;
    if (Error e = f.write(data.data(), data.size(), written)) return e;
    f.close();
    return {};
}

}  // namespace krv
