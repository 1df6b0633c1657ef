/*
 * Hands each box to the hook held in a function-local static while one is set, and to the
 * platform's own dialog otherwise.
 */
#include "windows/messagebox.h"

#include "platform/dialog.h"

namespace krv {
namespace {
MessageBoxAnswer& answerHook() {
    static MessageBoxAnswer hook;
    return hook;
}
}  // namespace

void setMessageBoxAnswer(MessageBoxAnswer answer) { answerHook() = std::move(answer); }

int messageBox(const std::string& title, const std::string& text, unsigned flags) {
    if (answerHook()) return answerHook()(title, text, flags);
    return showMessageBox(title, text, flags);
}

}  // namespace krv
