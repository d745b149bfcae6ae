// SPDX-License-Identifier: MIT
// The desktop application object with its own XDG folders: one URL handler
// installed for the scheme "trellis-test", none for anything else.
#include "platform/ui/DesktopApplication.h"

#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace platform;

namespace {

class DesktopApplicationTest : public ::testing::Test {
protected:
    // Before anything asks GLib for the XDG folders (it keeps the first answer).
    static void SetUpTestSuite()
    {
        // The folder is made once per suite and freed in TearDownTestSuite, so every test shares
        // the same handler setup.
        s_folder = new TemporaryFolder;
        const auto& root = s_folder->path();
        s_output = root / "handler-arguments.txt";
        // The script writes each argument on its own line to a .part file and then renames it.
        // This way the waiting test never reads a half-written output.
        s_folder->write("bin/handler.sh",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + s_output.string() + ".part\nmv "
                + s_output.string() + ".part " + s_output.string() + "\n");
        // owner_all makes the script executable. The desktop entry's %u passes the URL to it.
        std::filesystem::permissions(root / "bin/handler.sh", std::filesystem::perms::owner_all);
        s_folder->write("data/applications/trellis-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Trellis test handler\nExec=" + (root / "bin/handler.sh").string()
                + " %u\nMimeType=x-scheme-handler/trellis-test;\n");
        // mimeapps.list makes the handler the default for the trellis-test scheme.
        s_folder->write("config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/trellis-test=trellis-test-handler.desktop\n");
        // The last argument 1 overwrites any existing value, so the suite's folders replace the
        // user's.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static TemporaryFolder* s_folder;
    static std::filesystem::path s_output;
    CapturingLog log;
    // Each test gets a fresh log and application with an 800×600 main screen.
    DesktopApplication application { log, makeRect(0, 0, 800, 600) };
};

TemporaryFolder* DesktopApplicationTest::s_folder = nullptr;
std::filesystem::path DesktopApplicationTest::s_output;

} // namespace

TEST_F(DesktopApplicationTest, WithoutAHandlerAnswersFalseAndLogs)
{
    // trellis-test2 is a different scheme, so no handler is registered for it.
    for (const char* text : { "mailto:someone@example.com", "https://example.com/", "sms:123", "trellis-test2:x" }) {
        SCOPED_TRACE(text);
        auto url = Url::parse(text);
        ASSERT_TRUE(url);
        EXPECT_FALSE(application.canOpenUrl(*url));
        // The log is cleared between the two calls, so the check sees only what openUrl wrote.
        log.clear();
        EXPECT_FALSE(application.openUrl(*url));
        EXPECT_TRUE(log.containsSubstring(std::string("Could not open ") + text));
    }
    EXPECT_EQ(application.mainScreenBounds(), makeRect(0, 0, 800, 600));
}

TEST_F(DesktopApplicationTest, TheHandlerGetsTheUrlAsOneArgument)
{
    // Shell syntax in the URL stays text: the handler is not run through a shell.
    const std::string text = "trellis-test:a;touch%20x$(id)'b'&c=1";
    auto url = Url::parse(text);
    ASSERT_TRUE(url);
    EXPECT_TRUE(application.canOpenUrl(*url));
    // Removing any earlier output keeps the wait below from ending on a stale file.
    std::filesystem::remove(s_output);
    ASSERT_TRUE(application.openUrl(*url)) << ::testing::PrintToString(log.lines());
    // The handler runs on its own: wait for its answer (watchdog 10 s).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms until the output file appears or 10 seconds pass.
    while (!std::filesystem::exists(s_output) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(s_output);
    std::stringstream arguments;
    arguments << in.rdbuf();
    // Exactly one line is expected: the URL's absoluteString, reaching the handler as a single
    // argument.
    EXPECT_EQ(arguments.str(), url->absoluteString() + "\n");
}
