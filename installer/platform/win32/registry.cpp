#include "platform/registry.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace krv {
namespace {

class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (h_) RegCloseKey(h_);
    }
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

}  // namespace

std::string readUserRegString(const std::string& subkey, const std::string& value) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, toWide(subkey).c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
        return {};
    const std::wstring name = toWide(value);
    // The value may change between the size query and the read: retry with the new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, bytes = 0;
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return {};
        if (type != REG_SZ) return {};
        std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = bytes;
        const LONG r = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS || type != REG_SZ) return {};
        buf.resize(got / sizeof(wchar_t));
        // The stored data may or may not carry its terminator; the text ends at the first one.
        return toUtf8(std::wstring_view(buf.c_str()));
    }
    return {};
}

}  // namespace krv
