#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace krv {

struct WindowImpl;
using Window = WindowImpl*;

// Creates and shows the top-level window (title, outer size centred on the primary screen,
// icon group 2, no context menu or developer tools, focus into the page on activation).
// Returns nullptr when the web view cannot be hosted (no runtime, any setup failure).
Window windowCreate(const std::string& title, int width, int height);

// Result of a page function: JSON text resolving the promise, or a non-empty error rejecting it.
struct CallResult {
    std::string json = "null";
    std::string error;
};
using PageFunction = std::function<CallResult(const std::vector<std::string>& args)>;

// Binds fn under a global page name. The page sees a function returning a promise; a call whose
// argument count differs from arity, or whose arguments are not all texts, is rejected without
// calling fn. fn runs synchronously on the UI thread; the promise settles through a posted
// closure, after any closure fn posted itself.
void windowBind(Window w, const std::string& name, std::size_t arity, PageFunction fn);
void windowLoadHtml(Window w, const std::string& html);
// UI thread only.
void windowEval(Window w, const std::string& script);
// Any thread; closures run on the UI thread in posting order.
void windowPost(Window w, std::function<void()> fn);
// Runs the message loop until windowQuit's end message is reached or the user closes the window.
void windowRun(Window w);
// Posts the end of the loop.
void windowQuit(Window w);
void windowDestroy(Window w);

}  // namespace krv
