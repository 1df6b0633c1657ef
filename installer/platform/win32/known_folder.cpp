#include "platform/known_folder.h"

#include <windows.h>
#include <objbase.h>

#include "platform/path.h"
#include "platform/win32/utf16.h"

// shell32's known-folder query (Vista and later), declared in our own words: the folder's id, the
// query's flags, the user (null: the caller), and the path the shell allocates (CoTaskMemFree).
extern "C" __declspec(dllimport) HRESULT WINAPI SHGetKnownFolderPath(const GUID& folder, DWORD flags, HANDLE user,
                                                                     wchar_t** path);

namespace krv {
namespace {

// The folder as configured, even when it does not exist yet: the shortcut step creates it, and a
// folder missing today is still the one the person's Explorer shows.
constexpr DWORD kDontVerify = 0x00004000;

// The shell's ids of the folders, each fixed by Windows.
constexpr GUID kDesktopId{0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kDocumentsId{0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
constexpr GUID kDownloadsId{0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
constexpr GUID kPicturesId{0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
constexpr GUID kMusicId{0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
constexpr GUID kVideosId{0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
constexpr GUID kStartMenuProgramsId{0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};

const GUID& idOf(KnownFolder which) {
    switch (which) {
        case KnownFolder::desktop: return kDesktopId;
        case KnownFolder::documents: return kDocumentsId;
        case KnownFolder::downloads: return kDownloadsId;
        case KnownFolder::pictures: return kPicturesId;
        case KnownFolder::music: return kMusicId;
        case KnownFolder::videos: return kVideosId;
        case KnownFolder::startMenu: break;
    }
    return kStartMenuProgramsId;
}

}  // namespace

std::string knownFolder(KnownFolder which, const std::string&) {
    wchar_t* path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(idOf(which), kDontVerify, nullptr, &path);
    // The shell may hand back a buffer even with a failure: it is freed either way.
    const std::string text = SUCCEEDED(hr) && path ? toUtf8(path) : std::string();
    CoTaskMemFree(path);
    return isAbsolutePath(text) ? cleanPath(text) : std::string();
}

}  // namespace krv
