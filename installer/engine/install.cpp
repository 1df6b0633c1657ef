#include "engine/install.h"

#include "core/step.h"

namespace krv {

// Stands until the install sequence is written: it reports honestly that nothing was installed.
void install(const std::string& dir) {
    say("Pr\xC3\xA9paration\xE2\x80\xA6", 2, "Dossier d'installation : " + dir);
    step failed;
    failed.error = "Le moteur d'installation n'est pas encore pr\xC3\xA9sent dans ce programme : rien n'a \xC3\xA9t\xC3\xA9 install\xC3\xA9.";
    send(failed);
}

}  // namespace krv
