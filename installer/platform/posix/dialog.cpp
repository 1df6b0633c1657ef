#include "platform/dialog.h"

#include <gtk/gtk.h>

namespace krv {
namespace {

constexpr int kIdOk = 1, kIdYes = 6, kIdNo = 7;

GtkMessageType iconKind(unsigned flags) {
    switch (flags & 0xF0u) {
        case 0x10: return GTK_MESSAGE_ERROR;
        case 0x20: return GTK_MESSAGE_QUESTION;
        case 0x30: return GTK_MESSAGE_WARNING;
        case 0x40: return GTK_MESSAGE_INFO;
        default: return GTK_MESSAGE_OTHER;
    }
}

// Windows message texts break lines with CR LF; GTK would draw the CR.
std::string gtkText(const std::string& s) {
    if (s.find('\0') != std::string::npos) return {};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

}  // namespace

int showMessageBox(const std::string& title, const std::string& text, unsigned flags) {
    if (!gtk_init_check(nullptr, nullptr)) return 0;
    const bool yesNo = (flags & 0x0Fu) == 4;
    const std::string body = gtkText(text);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, iconKind(flags), GTK_BUTTONS_NONE,
                                               "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), gtkText(title).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (yesNo) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Oui", kIdYes);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Non", kIdNo);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", kIdOk);
    }
    // As on Windows, the first button is the default.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), yesNo ? kIdYes : kIdOk);
    int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    // Closing the box by its frame: Windows answers OK for an OK box; a Yes/No box cannot be
    // closed there, so the safe reading is No.
    if (answer != kIdOk && answer != kIdYes && answer != kIdNo) answer = yesNo ? kIdNo : kIdOk;
    return answer;
}

}  // namespace krv
