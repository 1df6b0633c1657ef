#include "platform/dialog.h"

#include <optional>

#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// Looked up by name on first use, from System32, and kept.
MessageBoxWFn procMessageBoxW() {
    static const MessageBoxWFn fn = [] {
        MessageBoxWFn f = nullptr;
        bindProc(loadSystemLibrary(L"user32.dll"), f, "MessageBoxW");
        return f;
    }();
    return fn;
}

// A text with a NUL cannot become a NUL-terminated string without losing its tail.
std::optional<std::wstring> wideText(const std::string& s) {
    if (s.find('\0') != std::string::npos) return std::nullopt;
    return toWide(s);
}

}  // namespace

BoxAnswer showMessageBox(const std::string& title, const std::string& text, BoxStyle style) {
    const MessageBoxWFn fn = procMessageBoxW();
    if (!fn) return BoxAnswer::none;
    const auto wText = wideText(text);
    const auto wTitle = wideText(title);
    return static_cast<BoxAnswer>(fn(nullptr, wText ? wText->c_str() : nullptr, wTitle ? wTitle->c_str() : nullptr,
                                     static_cast<unsigned>(style)));
}

}  // namespace krv
