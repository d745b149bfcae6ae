// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"

#include "support/TestPlatform.h"

#include <memory>
#include <string>

namespace trellis::test {

// config.xml with the given elements inside its widget.
inline std::string configXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<widget id=\"org.example.host\" version=\"1.0.0\">\n" + body
        + "\n</widget>\n";
}

inline std::string infoPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body
        + "\n</dict>\n</plist>\n";
}

// A bundle with config.xml built from `body`, an Info.plist and www/index.html.
inline platform::TestPlatform::Files bundleWith(const std::string& body)
{
    auto files = platform::TestPlatform::defaultBundleFiles();
    files["config.xml"] = configXml(body);
    return files;
}

// One host on the test platform. `start` makes the host (config.xml is read)
// and loads its view (the start page is requested); the scripted engine's
// events then run on `settle`.
struct HostFixture {
    explicit HostFixture(const platform::TestPlatform::Files& files = platform::TestPlatform::defaultBundleFiles())
        : env(files)
    {
    }

    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
    std::shared_ptr<TRLViewController> host;

    TRLViewController& create()
    {
        host = TRLViewController::create(runtime);
        return *host;
    }
    TRLViewController& start()
    {
        if (!host)
            create();
        host->view();
        return *host;
    }
    void settle() { env.settle(); }

    std::shared_ptr<platform::ScriptedWebView> webView() const
    {
        return std::static_pointer_cast<platform::ScriptedWebView>(host->webView());
    }
    std::string fileUrl(const std::string& relative) const
    {
        return platform::Url::fromFilePath(std::filesystem::absolute(env.bundle.path() / relative)).absoluteString();
    }
};

// A plugin that refuses the navigations whose URL it is given.
class RefusingPlugin final : public TRLPlugin {
public:
    using TRLPlugin::TRLPlugin;
    std::string refuse;
    int initialized { 0 };
    void pluginInitialize() override { ++initialized; }
    bool shouldOverrideLoadWithRequest(const platform::UrlRequest& request, platform::NavigationType) override
    {
        return request.url.absoluteString() == refuse;
    }
};

}  // namespace trellis::test
