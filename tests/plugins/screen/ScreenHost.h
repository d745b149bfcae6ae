// SPDX-License-Identifier: MIT
#pragma once

#include "TRLJSON.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "plugins/screen/TRLSplashScreen.h"
#include "plugins/screen/TRLStatusBar.h"
#include "support/PageBridge.h"
#include "support/TestPlatform.h"

#include <memory>
#include <string>

namespace trellis::test {

// A bundle for the screen plugins: config.xml with `configBody` inside its
// widget, an Info.plist with `infoBody` in its dictionary, www/index.html and
// any extra files.
inline platform::TestPlatform::Files screenBundle(
    const std::string& configBody, const std::string& infoBody = {}, platform::TestPlatform::Files extra = {})
{
    auto files = platform::TestPlatform::defaultBundleFiles();
    files["config.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget id=\"org.example.screen\" "
                          "version=\"1.0.0\">\n<content src=\"index.html\" />\n"
        + configBody + "\n</widget>\n";
    files["Info.plist"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + infoBody
        + "\n</dict>\n</plist>\n";
    for (auto& [path, contents] : extra)
        files[path] = contents;
    return files;
}

inline std::string feature(const std::string& name, const std::string& className, bool onload)
{
    return "<feature name=\"" + name + "\"><param name=\"ios-package\" value=\"" + className + "\" />"
        + (onload ? "<param name=\"onload\" value=\"true\" />" : "") + "</feature>";
}

inline std::string preference(const std::string& name, const std::string& value)
{
    return "<preference name=\"" + name + "\" value=\"" + value + "\" />";
}

// A w x h PNG of one colour, as file contents.
inline std::string solidPng(int width, int height)
{
    return platform::solidPng(width, height, 200, 40, 40);
}

// The application's window with the host as its root view controller, on
// the test platform, wired as the app delegate wires it (the window follows
// the screen, the host answers the status bar's questions when Info.plist
// lets view controllers govern it).
struct ScreenHost {
    explicit ScreenHost(const platform::TestPlatform::Files& files);
    ~ScreenHost();

    // Makes the host and loads its view: the start-up plugins are created and
    // the start page is requested (its load events wait for `settle`).
    void start();
    void settle() { env.settle(); }
    void advance(double seconds) { env.advance(seconds); }
    // Sends one page command through the navigation bridge; answers its callback id.
    std::string call(const std::string& service, const std::string& action, Value arguments = Value::array());
    std::shared_ptr<platform::ScriptedWebView> webView() const;
    platform::Application& application() { return env.application; }
    template <typename T> std::shared_ptr<T> plugin(const std::string& className) const
    {
        auto found = host->pluginObjects().find(className);
        return found == host->pluginObjects().end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
    std::shared_ptr<platform::View> window;
    std::shared_ptr<TRLViewController> host;
    std::unique_ptr<PageBridge> page;
    platform::Subscription screenChanges;
};

} // namespace trellis::test
