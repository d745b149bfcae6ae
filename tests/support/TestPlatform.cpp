// SPDX-License-Identifier: MIT
#include "TestPlatform.h"

#include "platform/ui/Image.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace platform {

std::string solidPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Bytes rgba;
    // Four bytes per pixel, red, green, blue and an opaque alpha of 255: a 2 x 3 image takes 24
    // bytes.
    for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), { red, green, blue, 255 });
    auto image = Image::fromPixels(width, height, std::move(rgba));
    auto png = image ? image->pngData() : std::nullopt;
    // Either a pixel image that cannot be made or one that cannot be encoded answers an empty
    // string instead of throwing.
    return png ? std::string(png->begin(), png->end()) : std::string();
}


TemporaryFolder::TemporaryFolder()
{
    // mkdtemp rewrites the pattern in place, so it needs the string's writable buffer.
    auto pattern = (std::filesystem::temp_directory_path() / "trellis-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    // The path is kept only after the folder exists; a throw leaves no folder for the destructor
    // to remove.
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left.
    std::filesystem::remove_all(m_path, error);
}

void TemporaryFolder::write(const std::filesystem::path& relative, const std::string& contents) const
{
    auto file = m_path / relative;
    // Parent folders are made first, so a nested path such as "www/js/app.js" can be written.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << contents;
    // The stream is checked after writing, so a failed open or write throws with the file's path.
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

TestPlatform::TestPlatform()
    : TestPlatform(defaultBundleFiles())
{
}

TestPlatform::TestPlatform(const Files& bundleFiles)
    : m_filesWritten(writeBundle(m_root, bundleFiles))
    , defaults(m_root.path() / "defaults" / "UserDefaults.json")
    , bundle(m_root.path() / "bundle")
    , folders(m_root.path() / "home")
    , m_platform { mainLoop, backgroundQueue, clock, log, notifications, defaults, bundle, folders, device, application,
        webEngine, urlLoading, photoLibrary }
{
    // The engine is handed the loader in the body, once every member exists.
    webEngine.urlLoading = &urlLoading;
}

TestPlatform::~TestPlatform() = default;

bool TestPlatform::writeBundle(const TemporaryFolder& root, const Files& files)
{
    std::filesystem::create_directories(root.path() / "bundle");
    for (const auto& [relative, contents] : files)
        root.write(std::filesystem::path("bundle") / relative, contents);
    return true;
}

std::string TestPlatform::minimalConfigXml()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="org.example.trellis" version="1.0.0">
    <content src="index.html" />
    <access origin="*" />
</widget>
)";
}

std::string TestPlatform::minimalInfoPlist()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.example.trellis</string>
    <key>CFBundleShortVersionString</key>
    <string>1.0.0</string>
    <key>UISupportedInterfaceOrientations</key>
    <array>
        <string>UIInterfaceOrientationPortrait</string>
    </array>
</dict>
</plist>
)";
}

TestPlatform::Files TestPlatform::defaultBundleFiles()
{
    return {
        { "config.xml", minimalConfigXml() },
        { "Info.plist", minimalInfoPlist() },
        { "www/index.html", "<!DOCTYPE html>\n<html><head><title>Test</title></head><body></body></html>\n" },
    };
}

std::size_t TestPlatform::advance(double seconds)
{
    // The clock moves first, so tasks due within `seconds` become due before the loop runs.
    clock.advance(seconds);
    return mainLoop.runUntilIdle();
}

void TestPlatform::settle()
{
    // Background tasks can post main-loop work and main-loop tasks can queue background work, so
    // rounds repeat until one in which neither ran anything; tasks that keep posting never let
    // this return.
    for (;;) {
        std::size_t ran = backgroundQueue.drain();
        ran += mainLoop.runUntilIdle();
        if (!ran)
            return;
    }
}

} // namespace platform
