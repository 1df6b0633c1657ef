#pragma once
#include <windows.h>

namespace krv {

// Owns one Win32 handle of any kind and closes it once, with the closer its kind needs.
// Traits says what the kind is: `type`, `valid(h)` and `close(h)`. Move-only.
template <class Traits>
class UniqueHandle {
public:
    using type = typename Traits::type;

    UniqueHandle() = default;
    explicit UniqueHandle(type h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    bool ok() const { return Traits::valid(h_); }
    type get() const { return h_; }
    // For the APIs that hand a new handle back through a pointer; closes the one held first.
    type* out() {
        reset();
        return &h_;
    }
    type release() {
        type h = h_;
        h_ = type{};
        return h;
    }
    void reset(type h = type{}) {
        if (ok()) Traits::close(h_);
        h_ = h;
    }

private:
    type h_{};
};

// A kind whose "none" is the null handle, closed by Close(h): registry keys, modules,
// WinHTTP and BCrypt handles, memory the system allocated for us. Close is a function of ours
// (the system's own are imported, so their addresses are no constants).
template <class T, auto Close>
struct NullIsNone {
    using type = T;
    static bool valid(T h) { return h != T{}; }
    static void close(T h) { Close(h); }
};

// Kernel handles (file, pipe, process, thread) and find handles: nullptr and
// INVALID_HANDLE_VALUE both mean "none", since the APIs disagree on which one signals failure.
template <auto Close>
struct KernelKind {
    using type = HANDLE;
    static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { Close(h); }
};

inline void closeKernelHandle(HANDLE h) { CloseHandle(h); }
inline void closeFindHandle(HANDLE h) { FindClose(h); }
inline void closeRegKey(HKEY h) { RegCloseKey(h); }
inline void freeModule(HMODULE h) { FreeLibrary(h); }
template <class T>
void freeLocal(T* p) { LocalFree(p); }
inline void freeGlobalText(wchar_t* p) { GlobalFree(p); }

using Handle = UniqueHandle<KernelKind<&closeKernelHandle>>;
using FindHandle = UniqueHandle<KernelKind<&closeFindHandle>>;
using RegKey = UniqueHandle<NullIsNone<HKEY, &closeRegKey>>;
using Module = UniqueHandle<NullIsNone<HMODULE, &freeModule>>;
// What the system hands back from LocalAlloc (FormatMessageW's buffer, CommandLineToArgvW's array).
template <class T>
using LocalMemory = UniqueHandle<NullIsNone<T*, &freeLocal<T>>>;
// Strings WinHTTP hands back from GlobalAlloc.
using GlobalText = UniqueHandle<NullIsNone<wchar_t*, &freeGlobalText>>;

}  // namespace krv
