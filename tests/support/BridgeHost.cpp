// SPDX-License-Identifier: MIT
#include "BridgeHost.h"

#include "TRLSettings.h"
#include "TRLWhitelist.h"

namespace trellis::test {

namespace {

// Builds a 320x480 scripted web view on the test platform's main loop and defaults. The
// constructor calls this from its initializer list, so it relies on `test` being declared, and
// therefore constructed, before `webView` in BridgeHost.
std::shared_ptr<platform::ScriptedWebView> makeWebView(platform::TestPlatform& test)
{
    return platform::ScriptedWebView::create(test.mainLoop, test.defaults, platform::Rect { { 0, 0 }, { 320, 480 } },
        "Mozilla/5.0 (X11; Linux x86_64) Scripted");
}

} // namespace

BridgeHost::BridgeHost(std::map<std::string, std::string> pluginsMap, std::vector<std::string> accessOrigins)
    : webView(makeWebView(test))
    , host(TRLViewController::create(runtime))
    , page(*webView)
{
    // The three built-in scheme entries come first and the caller's origins are appended after
    // them as given, duplicates included.
    std::vector<std::string> entries { "file:///*", "content:///*", "data:///*" };
    entries.insert(entries.end(), accessOrigins.begin(), accessOrigins.end());
    host->configure(
        std::move(pluginsMap), std::make_shared<TRLSettings>(), std::make_shared<TRLWhitelist>(entries, test.log));
    host->setWebView(webView);
}

BridgeHost::~BridgeHost()
{
    // The controller is released first and the view's evaluator is then replaced with an empty
    // one; after that the remaining members are destroyed in reverse declaration order: page,
    // webView, runtime, then test.
    host.reset();
    webView->setEvaluator({});
}

std::vector<std::string> BridgeHost::callbackScripts() const
{
    std::vector<std::string> scripts;
    for (const auto& script : webView->evaluatedScripts()) {
        // Only scripts that start with the exec nativeCallback call are kept, in the order the
        // view evaluated them; any other evaluated script is skipped.
        if (script.starts_with("trellis.require('trellis/exec').nativeCallback("))
            scripts.push_back(script);
    }
    return scripts;
}

} // namespace trellis::test
