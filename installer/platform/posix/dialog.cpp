#include "platform/dialog.h"

#include <gtk/gtk.h>

namespace krv {
namespace {

constexpr int kIdOk = static_cast<int>(BoxAnswer::ok), kIdYes = static_cast<int>(BoxAnswer::yes),
              kIdNo = static_cast<int>(BoxAnswer::no);

// The icon theme's name for the style's icon.
const char* iconName(BoxStyle style) {
    switch (style) {
        case BoxStyle::error: return "dialog-error";
        case BoxStyle::warning:
        case BoxStyle::warningYesNo: return "dialog-warning";
        case BoxStyle::info:
        case BoxStyle::infoYesNo: return "dialog-information";
    }
    return nullptr;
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

BoxAnswer showMessageBox(const std::string& title, const std::string& text, BoxStyle style) {
    if (!gtk_init_check(nullptr, nullptr)) return BoxAnswer::none;
    const bool yesNo = style == BoxStyle::warningYesNo || style == BoxStyle::infoYesNo;
    const std::string body = gtkText(text);
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), gtkText(title).c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(row), 16);
    if (const char* icon = iconName(style))
        gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
    GtkWidget* label = gtk_label_new(body.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
    gtk_widget_show_all(row);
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
    return static_cast<BoxAnswer>(answer);
}

}  // namespace krv
