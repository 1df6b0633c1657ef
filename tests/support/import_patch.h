#pragma once
#ifdef _WIN32
#include <windows.h>

#include <cstring>

namespace krv::test {

// Fault injection, for system calls no test can make fail for real: points this executable's
// import of `function` from `dll` at `replacement` for the life of the object. The library
// under test is linked into the executable, so its calls go through that import too.
class ImportPatch {
public:
    ImportPatch(const char* dll, const char* function, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
                slot_ = reinterpret_cast<void**>(&slots->u1.Function);
                old_ = swap(replacement);
                return;
            }
        }
    }
    ~ImportPatch() {
        if (slot_) swap(old_);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    // False when the executable does not import it: the test would prove nothing.
    bool active() const { return slot_ != nullptr; }

private:
    void* swap(void* to) {
        DWORD was = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &was);
        void* before = *slot_;
        *slot_ = to;
        VirtualProtect(slot_, sizeof(void*), was, &was);
        return before;
    }

    void** slot_ = nullptr;
    void* old_ = nullptr;
};

}  // namespace krv::test
#endif
