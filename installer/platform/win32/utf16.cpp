/*
 * Converts text between UTF-8 and the UTF-16 that Windows expects, and builds on that to fetch
 * system messages and prepare long paths. Both conversions call the system twice, first to measure
 * and then to fill.
 */
#include "platform/win32/utf16.h"

#include "platform/path.h"
#include "platform/win32/handle.h"

namespace krv {

std::wstring toWide(std::string_view s) {
    if (s.empty()) return {};
    // The explicit length keeps the terminator out of the count: the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string toUtf8(std::wstring_view s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemMessage(DWORD code, HMODULE module) {
    LocalMemory<wchar_t> buf;
    const DWORD from = FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf. Inserts
    // stay unexpanded since no arguments are supplied.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | from | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                                   reinterpret_cast<wchar_t*>(buf.out()), 0, nullptr);
    std::string text;
    if (n > 0 && buf.ok()) text = toUtf8(std::wstring_view(buf.get(), n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string systemErrorText(DWORD code) {
    std::string text = systemMessage(code);
    return text.empty() ? "erreur " + std::to_string(code) : text;
}

std::wstring toWidePath(const std::string& path) {
    // Absolute paths near MAX_PATH (deep node_modules trees) only work in the \\?\ form,
    // which the system takes literally: it must be clean and use backslashes.
    constexpr size_t kNearMaxPath = 248;
    if (path.size() < kNearMaxPath || !isAbsolutePath(path) || path.rfind("\\\\?\\", 0) == 0 ||
        path.rfind("\\\\.\\", 0) == 0)
        return toWide(path);
    const std::string clean = cleanPath(path);
    // A network path swaps its two leading backslashes for the UNC prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (clean.size() >= 2 && clean[0] == '\\' && clean[1] == '\\') return toWide("\\\\?\\UNC\\" + clean.substr(2));
    return toWide("\\\\?\\" + clean);
}

}  // namespace krv
