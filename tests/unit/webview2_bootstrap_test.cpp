#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"
#include "modes/runtime_bootstrap.h"

using namespace krv;

namespace {

const std::string kOffer =
    "Windows a besoin du composant « WebView2 » (Microsoft Edge) pour afficher KRV Stage Forge.\r\n\r\n"
    "L'installer maintenant ? Le téléchargement vient de Microsoft.";
const std::string kDownloadFailed = "Téléchargement impossible : ";

// The offer answered by the test; the temporary folder is the test's own.
class WebView2Bootstrap : public ::testing::Test {
protected:
    bool install() {
        // Nothing serves HTTPS on the loopback discard port.
        return installWebView2({"https://127.0.0.1:9/MicrosoftEdgeWebview2Setup.exe", "Microsoft Corporation"}, ctx,
                               boxes.fn());
    }

    test::TempDir home;
    const RunContext ctx = test::contextIn(home.path(), test::processSearchPath());
    const std::string setup = joinPath({ctx.temp, "MicrosoftEdgeWebview2Setup.exe"});
    test::BoxRecorder boxes;
};

TEST_F(WebView2Bootstrap, AnsweringNoDownloadsNothing) {
    boxes.answer = BoxAnswer::no;
    EXPECT_FALSE(install());
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ("KRV Stage Forge", boxes.shown[0].title);
    EXPECT_EQ(kOffer, boxes.shown[0].text);
    EXPECT_EQ(68u, static_cast<unsigned>(boxes.shown[0].style));
    EXPECT_FALSE(exists(setup));
}

TEST_F(WebView2Bootstrap, UnreachableServerGivesOneDownloadErrorBox) {
    EXPECT_FALSE(install());
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ("KRV Stage Forge", boxes.shown[1].title);
    EXPECT_EQ(0u, boxes.shown[1].text.rfind(kDownloadFailed, 0)) << boxes.shown[1].text;
    EXPECT_GT(boxes.shown[1].text.size(), kDownloadFailed.size()) << "no cause given";
    EXPECT_EQ(16u, static_cast<unsigned>(boxes.shown[1].style));
}

// A context whose temporary folder is not a full path (never one readRunContext gives): the same
// words as a run that cannot start without one, and nothing fetched or run.
TEST_F(WebView2Bootstrap, RelativeTemporaryFolderIsWordedAsAtStart) {
    RunContext relative = ctx;
    relative.temp = "relatif";
    test::ScopedCwd cwd(home.path());
    EXPECT_FALSE(installWebView2({"https://127.0.0.1:9/MicrosoftEdgeWebview2Setup.exe", "Microsoft Corporation"},
                                 relative, boxes.fn()));
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ("Dossier temporaire introuvable : impossible de préparer le téléchargement.", boxes.shown[1].text);
    EXPECT_EQ(16u, static_cast<unsigned>(boxes.shown[1].style));
    EXPECT_FALSE(exists(joinPath({home.path(), "relatif"})));
}

}  // namespace
