#include <gtest/gtest.h>

#include "core/args.h"
#include "core/error.h"
#include "core/exit_status.h"
#include "modes/uninstall.h"

using namespace krv;

// Every run mode reads the same parse: the switch's letter case and its "-" or "/" form never
// change what happens, and with the uninstall switch "-silent" never installs.
TEST(Args, ParseCommandLine) {
    const std::string folder = "C:\\Jeux d\xE2\x80\x99hiver\\KRV Stage Forge";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        RunMode mode;
        bool silent, maj, fromTemp;
        std::string dir, log;
        unsigned long parent;
        bool refused;
    } cases[] = {
        {"no arguments: the window", {}, RunMode::window, false, false, false, "", "", 0, false},
        {"dash uninstall", {"-uninstall"}, RunMode::uninstall, false, false, false, "", "", 0, false},
        {"capital uninstall with silent removes, never installs", {"-Uninstall", "-silent"}, RunMode::uninstall, true,
         false, false, "", "", 0, false},
        {"all capitals, slash forms", {"/UNINSTALL", "/SILENT"}, RunMode::uninstall, true, false, false, "", "", 0, false},
        {"silent before uninstall", {"-SiLeNt", "/Uninstall"}, RunMode::uninstall, true, false, false, "", "", 0, false},
        {"silent alone installs", {"/silent"}, RunMode::headless, true, false, false, "", "", 0, false},
        {"headless into a folder with a log", {"-silent", "-DIR", folder, "/log", "C:\\journal.log"}, RunMode::headless,
         true, false, false, folder, "C:\\journal.log", 0, false},
        {"second stage", {"-uninstall", "-fromtemp", "-dir", folder, "-silent", "-parent", "4242"}, RunMode::uninstall,
         true, false, true, folder, "", 4242, false},
        {"maj opens the window", {"-MAJ"}, RunMode::window, false, true, false, "", "", 0, false},
        {"dir as the last argument", {"-silent", "-dir"}, RunMode::headless, true, false, false, "", "", 0, true},
        {"dir followed by a switch lacks its folder", {"-dir", "-silent"}, RunMode::headless, true, false, false, "", "",
         0, true},
        {"blank dir", {"-silent", "-dir", " \t"}, RunMode::headless, true, false, false, "", "", 0, true},
        {"a folder that starts like a slash switch name is a folder", {"-dir", "/opt/krv"}, RunMode::window, false,
         false, false, "/opt/krv", "", 0, false},
        {"unknown switch", {"-silent", "-quiet"}, RunMode::headless, true, false, false, "", "", 0, true},
        {"longer text is not the switch", {"-uninstall2", "-silent"}, RunMode::headless, true, false, false, "", "", 0,
         true},
        {"surrounding blanks are not the switch", {" -uninstall"}, RunMode::window, false, false, false, "", "", 0, true},
        {"stray word", {"-uninstall", "maintenant"}, RunMode::uninstall, false, false, false, "", "", 0, true},
        {"parent not a number", {"-uninstall", "-parent", "12a"}, RunMode::uninstall, false, false, false, "", "", 0,
         true},
        {"bare dash", {"-"}, RunMode::window, false, false, false, "", "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine got = parseCommandLine(c.argv);
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.silent, c.silent);
        EXPECT_EQ(got.maj, c.maj);
        EXPECT_EQ(got.fromTemp, c.fromTemp);
        EXPECT_EQ(got.dir, c.dir);
        EXPECT_EQ(got.logFile, c.log);
        if (!c.refused) { EXPECT_EQ(got.parent, c.parent); }
        EXPECT_EQ(!got.refused.empty(), c.refused) << got.refused;
    }
}

TEST(Args, RefusalsNameTheArgumentInFrench) {
    EXPECT_EQ(parseCommandLine({"-silent", "-quiet"}).refused, "Argument inconnu : \xC2\xAB -quiet \xC2\xBB.");
    // The refusal quotes the switch as typed, keeping its slash and capitals. The bytes C2 AB and
    // C2 BB are the French quotation marks in UTF-8.
    EXPECT_EQ(parseCommandLine({"-silent", "/DIR"}).refused, "Valeur manquante apr\xC3\xA8s \xC2\xAB /DIR \xC2\xBB.");
    // The first fault is the one told.
    EXPECT_EQ(parseCommandLine({"-x", "-dir"}).refused, "Argument inconnu : \xC2\xAB -x \xC2\xBB.");
}

TEST(Args, ArgValue) {
    EXPECT_EQ(argValue({"--node-base", "https://127.0.0.1:1"}, "--node-base"), "https://127.0.0.1:1");
    // Names match whatever their case and the first match wins: "-DIR" answers for "-dir", so A is
    // returned and B is ignored.
    EXPECT_EQ(argValue({"-DIR", "A", "-dir", "B"}, "-dir"), "A");
    // A switch with nothing after it gives an empty string here, whereas parseCommandLine refuses
    // a "-dir" that ends the line.
    EXPECT_EQ(argValue({"--node-base"}, "--node-base"), "");
}

// The uninstaller's options come from the same parse; its log file travels as an absolute path.
TEST(Args, UninstallOptions) {
    const UninstallOptions o =
        uninstallOptions(parseCommandLine({"/uninstall", "/SILENT", "-dir", "D:\\KRV", "-log", "journal.log"}));
    EXPECT_EQ(o.dir, "D:\\KRV");
    EXPECT_TRUE(o.silent);
    EXPECT_FALSE(o.fromTemp);
    EXPECT_EQ(o.parent, 0u);
    EXPECT_FALSE(o.logFile.empty());
    // The relative name must have changed, and the next check shows that it still ends the
    // resulting path.
    EXPECT_NE(o.logFile, "journal.log");
    // 11 is the length of "journal.log"; change the two together.
    EXPECT_EQ(o.logFile.substr(o.logFile.size() - 11), "journal.log");
}

// The statuses deployment tools map to their answers, one per failure class.
TEST(ExitStatus, OnePerFailureClass) {
    struct Case {
        // A default Error means success and gives 0; one with a text but no kind falls into the
        // general class, 1.
        Error error;
        int want;
    } cases[] = {
        {Error(), 0},
        {Error("x"), 1},
        {Error("x").withKind(ErrorKind::refused), 2},
        {Error("x").withKind(ErrorKind::network), 3},
        {Error("x").withKind(ErrorKind::disk), 4},
        {Error("x").withKind(ErrorKind::inUse), 5},
        {Error("x").withKind(ErrorKind::npm), 6},
        {Error("x").withKind(ErrorKind::busy), 7},
        {Error("x").withKind(ErrorKind::leftovers), 8},
        {Error("x").withKind(ErrorKind::untrusted), 9},
        // The context a caller adds keeps the class.
        {Error("connexion refusée").withKind(ErrorKind::network).within("Téléchargement impossible"), 3},
    };
    for (const auto& c : cases) {
        // Most rows share the text "x", so the wanted status is added to tell them apart in a
        // failure.
        SCOPED_TRACE(c.error.text + " " + std::to_string(c.want));
        EXPECT_EQ(exitStatusFor(c.error), c.want);
    }
}
