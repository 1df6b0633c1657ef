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
// argument count differs from arity, whose arguments are not all texts, or whose message does not
// decode, is rejected with an error text without calling fn. fn runs synchronously on the UI
// thread; the promise settles through a posted closure, after any closure fn posted itself.
void windowBind(Window w, const std::string& name, std::size_t arity, PageFunction fn);

// Settles one page call. Callable from any thread; the first answer counts, later ones are
// ignored. Dropping every copy unanswered rejects the call, so its promise always settles.
using PageReply = std::function<void(const CallResult&)>;
using LaterPageFunction = std::function<void(const std::vector<std::string>& args, PageReply reply)>;
// As windowBind, but fn starts on the UI thread and answers through reply whenever it is done,
// from any thread (the answer is posted back to the UI thread), so slow work need not block it.
void windowBindLater(Window w, const std::string& name, std::size_t arity, LaterPageFunction fn);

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
