#include "platform/registry.h"

#include "platform/win32/handle.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf16.h"

namespace krv {

std::wstring readRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view) {
    RegKey key;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | view, key.out()) != ERROR_SUCCESS) return {};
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
        return std::wstring(buf.c_str());
    }
    return {};
}

std::string readUserRegString(const std::string& subkey, const std::string& value) {
    return toUtf8(readRegString(HKEY_CURRENT_USER, toWide(subkey), toWide(value)));
}

}  // namespace krv
