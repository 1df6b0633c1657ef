#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/window.h"

namespace krv {

// The page side of bound functions, shared by both window backends. A page call travels as
// the text {"id":N,"method":name,"params":[...]} through the backend's message channel; the
// answer is a script that settles promise N.
class PageBindings {
public:
    void add(const std::string& name, std::size_t arity, LaterPageFunction fn);
    // Script to run before the page's own: the promise plumbing and one global per bound name.
    // postExpr is a JS function expression that hands a string to the native side.
    std::string initScript(const std::string& postExpr) const;
    // Hands a settling script to the UI thread (through the backend's posted closures); called
    // from any thread.
    using Deliver = std::function<void(const std::string& script)>;
    // Starts the call a message asks for. Every message that carries a call id gets exactly one
    // settling script through deliver: the function's answer, or a rejection when the message does
    // not decode or does not fit the function. A message without a call id is not a call: ignored.
    void handle(const std::string& message, const Deliver& deliver) const;

private:
    struct Bound {
        std::size_t arity;
        LaterPageFunction fn;
    };
    std::map<std::string, Bound> fns_;
};

// The call id at the head of a call message ({"id":N,...}, as initScript writes it), read from
// the text itself so that a message which does not decode can still be answered; "" when absent.
std::string callId(const std::string& message);

}  // namespace krv
