#pragma once
#include <map>
#include <string>

#include "platform/window.h"

namespace krv {

// The page side of bound functions, shared by both window backends. A page call travels as
// the text {"id":N,"method":name,"params":[...]} through the backend's message channel; the
// answer is a script that settles promise N.
class PageBindings {
public:
    void add(const std::string& name, std::size_t arity, PageFunction fn);
    // Script to run before the page's own: the promise plumbing and one global per bound name.
    // postExpr is a JS function expression that hands a string to the native side.
    std::string initScript(const std::string& postExpr) const;
    // Runs the call a message asks for and returns the script that settles its promise
    // (empty when the message is not a call). To be evaluated through a posted closure.
    std::string handle(const std::string& message) const;

private:
    struct Bound {
        std::size_t arity;
        PageFunction fn;
    };
    std::map<std::string, Bound> fns_;
};

}  // namespace krv
