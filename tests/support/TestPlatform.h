// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Platform.h"
#include "platform/foundation/AppFolders.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/loop/ManualWorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/scripted/ScriptedWebView.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/ui/Application.h"
#include "support/CapturingLog.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace platform {

// A folder under the system's temporary folder, removed with everything in it
// when the object goes away.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes `contents` to `relative` (folders made as needed).
    void write(const std::filesystem::path& relative, const std::string& contents) const;

private:
    std::filesystem::path m_path;
};

// The contents of a PNG file of `width` x `height` pixels of one colour.
std::string solidPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Every platform service a test needs, deterministic and in memory or in
// fresh temporary folders: a fake clock, the manual main loop and work queue,
// a capturing log, user defaults in a temporary file, a bundle built from
// the files the test gives, fresh application folders, a fake device and
// application, and the scripted web engine. Create it on the test's thread:
// that thread is the main thread.
class TestPlatform {
public:
    using Files = std::map<std::string, std::string>;  // relative path -> contents

    // A bundle with a minimal config.xml, Info.plist and www/index.html.
    TestPlatform();
    // A bundle made of exactly these files.
    explicit TestPlatform(const Files& bundleFiles);
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    static Files defaultBundleFiles();
    static std::string minimalConfigXml();
    static std::string minimalInfoPlist();

    Platform& platform() { return m_platform; }

    // Runs due main-loop tasks (and those they post) until none is due.
    std::size_t runUntilIdle() { return mainLoop.runUntilIdle(); }
    // Moves the clock on, then runs the tasks that became due.
    std::size_t advance(double seconds);
    // Runs the queued background tasks on a thread of their own, joined.
    std::size_t drainBackground() { return backgroundQueue.drain(); }
    // Drains the background queue and runs the main loop, in turns, until
    // neither has work left.
    void settle();

    // Writes a file into the bundle after construction.
    void writeBundleFile(const std::string& relative, const std::string& contents) const
    {
        m_root.write(std::filesystem::path("bundle") / relative, contents);
    }
    std::filesystem::path temporaryRoot() const { return m_root.path(); }

private:
    static bool writeBundle(const TemporaryFolder& root, const Files& files);

    TemporaryFolder m_root;
    bool m_filesWritten;

public:
    FakeClock clock;
    ManualMainLoop mainLoop { clock };
    ManualWorkQueue backgroundQueue;
    CapturingLog log;
    NotificationCenter notifications;
    UserDefaults defaults;
    Bundle bundle;
    AppFolders folders;
    FakeDevice device;
    FakeApplication application;
    ScriptedWebEngine webEngine { mainLoop, defaults };
    // Loads run on the background queue; so do photo-library callbacks.
    UrlLoadingSystem urlLoading { backgroundQueue };
    LocalPhotoLibrary photoLibrary { backgroundQueue };

private:
    Platform m_platform;
};

}  // namespace platform
