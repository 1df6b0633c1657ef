/*
 * Checks that one holder at a time gets the setup lock of a folder, within a process and between
 * two. A taker that finds it held waits up to the time it is given, then fails as busy. Any other
 * failure to open the lock file must read differently, so that a bad folder is not reported as a
 * running setup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/setup_lock.h"
#include "test_support.h"

using namespace krv;

namespace {

bool busy(const Error& e) { return e && e.kind == ErrorKind::busy && e.text == kBusyText; }

TEST(SetupLock, OneHolderAtATimeUntilItLetsGo) {
    test::TempDir t;
    const std::string folder = t / "local";  // missing: made by the first taker
    // Optional so that reset() can destroy the holder while second is still alive.
    std::optional<SetupLock> first(std::in_place);
    ASSERT_TRUE(test::succeeded(first->acquire(folder)));
    EXPECT_TRUE(exists(joinPath({folder, kLockFileName})));
    SetupLock second;
    const auto from = std::chrono::steady_clock::now();
    EXPECT_TRUE(busy(second.acquire(folder, std::chrono::milliseconds(300))));
    EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(300)) << "gave up without waiting";
    first.reset();
    // No waiting time is needed here: the lock is free as soon as reset() returns.
    EXPECT_TRUE(test::succeeded(second.acquire(folder, std::chrono::milliseconds(0))));
}

// Left to the system by another process: still held after that process's lock object is gone,
// free once the process has ended.
TEST(SetupLock, HeldUntilTheHoldingProcessEnds) {
    test::TempDir t;
    std::string path;
    const RunResult holder =
        runChild(test::toolsContext(), "", test::toolPath("print_args"), {"lock", t.path(), "3"}, {}, path, "held");
    ASSERT_EQ(holder.output.substr(0, 4), "held") << holder.output << holder.error.text;
    SetupLock lock;
    // Busy only if the child outlives runChild's return, so half a second of waiting must not be
    // enough; the 20 seconds below are a ceiling, not a delay.
    EXPECT_TRUE(busy(lock.acquire(t.path(), std::chrono::milliseconds(500))));
    EXPECT_TRUE(test::succeeded(lock.acquire(t.path(), std::chrono::seconds(20))));
}

TEST(SetupLock, AFolderThatCannotHoldItIsNoBusySetup) {
    test::TempDir t;
    ASSERT_TRUE(test::succeeded(writeFile(t / "fichier", "x", 0644)));
    SetupLock lock;
    const Error e = lock.acquire(t / "fichier", std::chrono::milliseconds(0));
    EXPECT_TRUE(e && e.kind != ErrorKind::busy) << e.text;
    // rfind from position 0 is a prefix test: the message must begin with this text and the lock
    // file's path, whatever reason follows.
    EXPECT_EQ(e.text.rfind("Verrou impossible \xC3\xA0 ouvrir : " + joinPath({t / "fichier", kLockFileName}), 0), 0u) << e.text;
}

}  // namespace
