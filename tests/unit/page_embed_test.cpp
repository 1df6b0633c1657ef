#include <gtest/gtest.h>

#include "page/ui_html.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

// The page travels deflated inside the program: what the window gets must be the file itself.
TEST(Page, TheProgramCarriesThePageByteForByte) {
    std::string file;
#ifdef _WIN32
    GTEST_SKIP() << "the source tree is read from the Linux build";
#endif
    ASSERT_TRUE(test::succeeded(readFile(joinPath({KRV_SOURCE_DIR, "installer", "page", "page.html"}), file)));
    ASSERT_GT(file.size(), 1000u);
    EXPECT_TRUE(uiHTML() == file);
}
