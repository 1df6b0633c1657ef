#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace krv {

struct WindowImpl;

// What workers and posted closures hold: a weak reference, callable from any thread. Through a
// reference whose window is gone, posting and quitting do nothing.
using WindowRef = std::weak_ptr<WindowImpl>;

// The one owner of a window and of the page functions bound on it, kept by the UI thread.
// Workers never own it: they hold WindowRefs, so destroying the owner takes the window down at
// once (no worker is joined: closing the window never waits for an installation) and a worker
// that posts afterwards finds it gone instead of freed memory.
class Window {
public:
    Window() = default;
    explicit Window(std::shared_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}
    Window(Window&&) noexcept = default;
    Window& operator=(Window&&) = delete;
    ~Window();

    explicit operator bool() const { return impl_ != nullptr; }
    WindowImpl& operator*() const { return *impl_; }
    WindowRef ref() const { return impl_; }

private:
    friend void windowDestroy(Window& w);
    std::shared_ptr<WindowImpl> impl_;
};

// The runtime answers within seconds; past this it is treated as unusable rather than waited for.
inline constexpr std::chrono::milliseconds kWebViewAnswerWithin = std::chrono::seconds(30);

// Creates and shows the top-level window (title, outer size centred on the primary screen,
// icon group 2, no context menu or developer tools, focus into the page on activation).
// dataFolder is where WebView2 keeps its profile ("" lets the runtime choose; WebKitGTK keeps its
// own). Empty when the web view cannot be hosted (no runtime, any setup failure, or WebView2
// not ready within answerWithin).
Window windowCreate(const std::string& title, int width, int height, const std::string& dataFolder,
                    std::chrono::milliseconds answerWithin = kWebViewAnswerWithin);

// Result of a page function: JSON text resolving the promise, or a non-empty error rejecting it.
struct CallResult {
    std::string json = "null";
    std::string error;
};
using PageFunction = std::function<CallResult(const std::vector<std::string>& args)>;

// Binds fn under a global page name. The page sees a function returning a promise; a call whose
// argument count differs from arity, whose arguments are not all texts, or whose message does not
// decode, is rejected with an error text without calling fn. fn runs synchronously on the UI
// thread; the promise settles through a posted closure, after any closure fn posted itself. An
// exception out of fn rejects the call with its text; the window goes on.
void windowBind(Window& w, const std::string& name, std::size_t arity, PageFunction fn);

// Settles one page call. Callable from any thread; the first answer counts, later ones are
// ignored. Dropping every copy unanswered rejects the call, so its promise always settles.
using PageReply = std::function<void(const CallResult&)>;
using LaterPageFunction = std::function<void(const std::vector<std::string>& args, PageReply reply)>;
// As windowBind, but fn starts on the UI thread and answers through reply whenever it is done,
// from any thread (the answer is posted back to the UI thread), so slow work need not block it.
void windowBindLater(Window& w, const std::string& name, std::size_t arity, LaterPageFunction fn);

// Shows the page text, with every function bound so far in place before its own script runs.
// Fails when the web view refuses those bindings: the page would then wait for its first answer
// for ever, so the window is not usable.
Error windowLoadHtml(Window& w, const std::string& html);
// UI thread only.
void windowEval(const WindowRef& w, const std::string& script);
// Any thread; closures run on the UI thread in posting order. Never runs fn once the window is gone.
void windowPost(const WindowRef& w, std::function<void()> fn);
// Runs the message loop until windowQuit's end message is reached or the user closes the window.
void windowRun(Window& w);
// Posts the end of the loop; any thread.
void windowQuit(const WindowRef& w);
// Takes the window down now (UI thread), leaving w empty; the owner's destructor does the same.
void windowDestroy(Window& w);

}  // namespace krv
