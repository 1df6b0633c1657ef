// The real installer entry (window, page, page functions) with the installation replaced by a
// scripted one, so each screen of the page can be reached on a machine without the product's
// server. Argument: working | interrupted | finished.
#include <chrono>
#include <string>
#include <thread>

#include "core/step.h"
#include "modes/setup.h"

using namespace krv;

namespace {

std::string ending;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The steps an installation sends up to the middle of its download, as the engine words them.
void scriptedInstall(const std::string& dir, const Progress& progress) {
    progress.say("Pr\xC3\xA9paration\xE2\x80\xA6", 2, "Dossier d'installation : " + dir);
    pause(150);
    progress.say("T\xC3\xA9l\xC3\xA9" "chargement du logiciel\xE2\x80\xA6", 5, "Source : https://stageforge.krv.fr");
    for (int mo = 0; mo <= 40; mo += 4) {
        progress.say("T\xC3\xA9l\xC3\xA9" "chargement du logiciel \xE2\x80\x94 " + std::to_string(mo) + " Mo / 80 Mo", 5 + 30.0 * mo / 80, "");
        pause(60);
    }
    if (ending == "working") return;
    if (ending == "interrupted") {
        progress.send(errorStep("T\xC3\xA9l\xC3\xA9" "chargement impossible : le serveur a r\xC3\xA9pondu 503"));
        return;
    }
    progress.say("Installation des fichiers\xE2\x80\xA6", 36, "D\xC3\xA9" "compression");
    progress.say("Node.js d\xC3\xA9tect\xC3\xA9", 80, "node v22.20.0");
    progress.say("Installation des composants (server)\xE2\x80\xA6", 82, "npm install --omit=dev");
    progress.say("Installation des composants (agent)\xE2\x80\xA6", 88, "npm install --omit=dev");
    progress.say("Cr\xC3\xA9" "ation des raccourcis\xE2\x80\xA6", 94, "Bureau et menu D\xC3\xA9marrer");
    progress.say("Finalisation\xE2\x80\xA6", 97, "Inscription dans \xC2\xAB Applications et fonctionnalit\xC3\xA9s \xC2\xBB");
    progress.send(finalStep("Installation termin\xC3\xA9" "e", 100, "KRV Stage Forge est install\xC3\xA9 dans " + dir, dir));
}

}  // namespace

int main(int argc, char** argv) {
    ending = argc > 1 ? argv[1] : "finished";
    RunContext ctx;
    if (Error e = readRunContext(ctx, SetupLog())) return 1;
    runSetup({}, ctx, scriptedInstall);
    std::_Exit(0);
}
