// Our WebView2 declarations against the runtime's binary interface: a method in the wrong
// vtable slot or a mistyped IID calls the wrong code or finds no interface, with no compiler
// to notice.
#ifdef _WIN32
#include "platform/win32/webview2_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

using namespace krv::wv2;

// One row of the table below: a label for the failure trace, the position our declaration gives,
// and the position the runtime uses. In the length rows both numbers count slots instead of naming
// one.
struct Slot {
    const char* method;
    std::size_t actual;
    std::size_t expected;
};

// offsetof yields bytes, so dividing by the pointer size gives a slot index that holds for 32-bit
// and 64-bit builds alike: with 8-byte pointers a member at byte 24 is slot 3, and with 4-byte
// pointers byte 12 is slot 3 too. This works as long as the vtable structs hold nothing but
// function pointers.
#define KRV_SLOT(vtbl, member, n) Slot{#vtbl "::" #member, offsetof(vtbl, member) / sizeof(void*), n}
// The length catches a slot lost or added after the last member checked, which no KRV_SLOT row
// would show. A table whose last method is slot 25 must have length 26.
#define KRV_LENGTH(vtbl, n) Slot{#vtbl " length", sizeof(vtbl) / sizeof(void*), n}
// COM begins every interface with these three methods in this order, so an interface's own methods
// start at slot 3. The macro expands to three rows separated by commas and therefore fits only
// inside an initializer list.
#define KRV_UNKNOWN(vtbl) KRV_SLOT(vtbl, QueryInterface, 0), KRV_SLOT(vtbl, AddRef, 1), KRV_SLOT(vtbl, Release, 2)

// Members without a row are covered only by the shift they cause: a missing declaration moves
// every later member down by one and changes the length. A method that the program starts to call
// should get a row of its own.
TEST(WebView2Abi, EveryMethodSitsInItsVtableSlot) {
    // Slots are counted from the start of the whole table, inherited methods included.
    // ICoreWebView2Controller4Vtbl thus repeats the 26 slots of the base controller before the
    // later ones, which puts put_AllowExternalDrop at 37, the last of 38.
    const Slot slots[] = {
        KRV_UNKNOWN(ICoreWebView2EnvironmentVtbl),
        KRV_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3),
        KRV_LENGTH(ICoreWebView2EnvironmentVtbl, 8),

        KRV_UNKNOWN(ICoreWebView2ControllerVtbl),
        KRV_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible, 4),
        KRV_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6),
        KRV_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12),
        KRV_SLOT(ICoreWebView2ControllerVtbl, Close, 24),
        KRV_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25),
        KRV_LENGTH(ICoreWebView2ControllerVtbl, 26),

        KRV_UNKNOWN(ICoreWebView2Controller4Vtbl),
        KRV_SLOT(ICoreWebView2Controller4Vtbl, put_AllowExternalDrop, 37),
        KRV_LENGTH(ICoreWebView2Controller4Vtbl, 38),

        KRV_UNKNOWN(ICoreWebView2Vtbl),
        KRV_SLOT(ICoreWebView2Vtbl, get_Settings, 3),
        KRV_SLOT(ICoreWebView2Vtbl, NavigateToString, 6),
        KRV_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7),
        KRV_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27),
        KRV_SLOT(ICoreWebView2Vtbl, ExecuteScript, 29),
        KRV_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, 34),
        KRV_LENGTH(ICoreWebView2Vtbl, 61),

        KRV_UNKNOWN(ICoreWebView2SettingsVtbl),
        KRV_SLOT(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, 10),
        KRV_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12),
        KRV_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14),
        KRV_SLOT(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, 18),
        KRV_LENGTH(ICoreWebView2SettingsVtbl, 21),

        KRV_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgsVtbl),
        KRV_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3),
        KRV_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5),
        KRV_LENGTH(ICoreWebView2WebMessageReceivedEventArgsVtbl, 6),

        KRV_UNKNOWN(ICoreWebView2NavigationStartingEventArgsVtbl),
        KRV_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3),
        KRV_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8),
        KRV_LENGTH(ICoreWebView2NavigationStartingEventArgsVtbl, 10),

        KRV_UNKNOWN(ICoreWebView2NavigationStartingEventHandlerVtbl),
        KRV_SLOT(ICoreWebView2NavigationStartingEventHandlerVtbl, Invoke, 3),
        KRV_LENGTH(ICoreWebView2NavigationStartingEventHandlerVtbl, 4),

        KRV_UNKNOWN(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl),
        KRV_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, Invoke, 3),
        KRV_LENGTH(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, 4),

        KRV_UNKNOWN(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl),
        KRV_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, Invoke, 3),
        KRV_LENGTH(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, 4),

        KRV_UNKNOWN(ICoreWebView2WebMessageReceivedEventHandlerVtbl),
        KRV_SLOT(ICoreWebView2WebMessageReceivedEventHandlerVtbl, Invoke, 3),
        KRV_LENGTH(ICoreWebView2WebMessageReceivedEventHandlerVtbl, 4),

        KRV_UNKNOWN(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl),
        KRV_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl, Invoke, 3),
        KRV_LENGTH(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl, 4),
    };
    for (const auto& s : slots) {
        // The comparison prints two bare numbers, so the trace is what tells which method is
        // misplaced.
        SCOPED_TRACE(s.method);
        // EXPECT rather than ASSERT, so one run lists all the shifted slots; the first one listed
        // for an interface is closest to the faulty declaration.
        EXPECT_EQ(s.actual, s.expected);
    }
}

// The registry form, upper case, as the IIDs are published.
std::string guidText(const GUID& g) {
    // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) and a terminating null, 39 in
    // all.
    char buf[40];
    // Data1 is an unsigned long on Windows, hence the l in its format. Zero padding keeps the
    // width fixed, so a Data2 of 0x319 prints as 0319. Data4 is printed byte by byte, with the
    // hyphen after its second byte.
    std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

TEST(WebView2Abi, InterfaceIdsAreThePublishedOnes) {
    const struct {
        const char* name;
        // A reference, so each row reads the interface's own iid and not a copy of it.
        const IID& iid;
        const char* expected;
    } ids[] = {
        {"Environment", ICoreWebView2Environment::iid, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
        {"Controller", ICoreWebView2Controller::iid, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
        {"CoreWebView2", ICoreWebView2::iid, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
        {"Controller4", ICoreWebView2Controller4::iid, "{97D418D5-A426-4E49-A151-E1A10F327D9E}"},
        {"NavigationStartingEventArgs", ICoreWebView2NavigationStartingEventArgs::iid,
         "{5B495469-E119-438A-9B18-7604F25F2E49}"},
        {"NavigationStartingEventHandler", ICoreWebView2NavigationStartingEventHandler::iid,
         "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
        {"Settings", ICoreWebView2Settings::iid, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
        {"WebMessageReceivedEventArgs", ICoreWebView2WebMessageReceivedEventArgs::iid,
         "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
        {"EnvironmentCompletedHandler", ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid,
         "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
        {"ControllerCompletedHandler", ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid,
         "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
        {"WebMessageReceivedEventHandler", ICoreWebView2WebMessageReceivedEventHandler::iid,
         "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
        {"AddScriptCompletedHandler", ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid,
         "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
    };
    for (const auto& id : ids) {
        SCOPED_TRACE(id.name);
        // Comparing text makes a mismatch show both identifiers in readable form. The comparison
        // is case-sensitive, so new expected values must be written in upper case with braces.
        EXPECT_EQ(guidText(id.iid), id.expected);
    }
}

// The reason is passed to MoveFocus by value, so its width and its numbers both belong to the
// binary interface; renumbering an enumerator would still compile.
TEST(WebView2Abi, FocusReasonIsA32BitValue) {
    EXPECT_EQ(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON), 4u);
    EXPECT_EQ(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, 0);
    EXPECT_EQ(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, 1);
    EXPECT_EQ(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS, 2);
    // Interfaces are one vtable pointer, nothing else.
    EXPECT_EQ(sizeof(ICoreWebView2), sizeof(void*));
    // The add_ methods write a 64-bit token through a pointer from the caller, so a smaller type
    // would let the runtime write past it.
    EXPECT_EQ(sizeof(EventToken), 8u);
}

}  // namespace
#endif
