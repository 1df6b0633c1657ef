// Shows one message box: message_box <title> <text> <flags>; prints the id of the button pressed.
// The text's "\n" sequences become CR LF, as the program's own texts have them.
#include <cstdio>
#include <string>

#include "core/args.h"
#include "platform/dialog.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    const auto args = krv::commandLineArgs(argc, argv);
    if (args.size() != 3) return 2;
    std::string text;
    for (size_t i = 0; i < args[1].size(); ++i) {
        if (args[1].compare(i, 2, "\\n") == 0) {
            text += "\r\n";
            ++i;
        } else {
            text += args[1][i];
        }
    }
    const krv::BoxAnswer id = krv::showMessageBox(args[0], text, static_cast<krv::BoxStyle>(std::stoul(args[2])));
    std::printf("%d\n", static_cast<int>(id));
    std::fflush(stdout);
    return 0;
}
