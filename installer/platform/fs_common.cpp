/*
 * Holds the file-system code that needs no system call of its own: the French wording of failures,
 * and a whole-file write built on OutFile.
 */
#include "platform/fs.h"

namespace krv {

Error fileError(FileOp op, const std::string& path, const std::string& systemText) {
    const char* what = "";
    switch (op) {
        case FileOp::createFolder: what = "impossible de créer le dossier "; break;
        case FileOp::openFile: what = "impossible d'ouvrir le fichier "; break;
        case FileOp::createFile: what = "impossible de créer le fichier "; break;
        case FileOp::readFile: what = "impossible de lire le fichier "; break;
        case FileOp::writeFile: what = "impossible d'écrire dans le fichier "; break;
        case FileOp::remove: what = "impossible de supprimer "; break;
        case FileOp::listFolder: what = "impossible de lire le dossier "; break;
    }
    // The system's own text goes last, so the message reads as action, path, then cause.
    return Error(what + path + " : " + systemText);
}

Error writeFile(const std::string& path, std::string_view data, unsigned mode) {
    OutFile f;
    if (Error e = f.open(path, mode)) return e;
    size_t written = 0;
    if (Error e = f.write(data.data(), data.size(), written)) return e;
    // The close result is returned because a delayed write failure can surface only here, and a
    // destructor could not report it.
    return f.close();
}

}  // namespace krv
