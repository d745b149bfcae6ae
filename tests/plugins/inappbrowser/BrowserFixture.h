// SPDX-License-Identifier: MIT
#pragma once

#include "TRLInvokedUrlCommand.h"
#include "TRLPluginResult.h"
#include "TrellisLib/HostFixture.h"
#include "platform/ui/ModalPresenter.h"
#include "plugins/inappbrowser/TRLInAppBrowser.h"
#include "support/PageBridge.h"

#include <string>
#include <vector>

namespace trellis::test {

// A result the page got, read back from the delivery script.
using Delivered = PageBridge::Callback;

// A started host (access list: the bundle's files and *.allowed.example)
// with the in-app browser plugin, a recording presenter and the test
// platform's scripted engine.
struct BrowserFixture {
    explicit BrowserFixture(const std::string& extraConfig = {})
        : host(bundleWith(R"(<feature name="InAppBrowser"><param name="ios-package" value="TRLInAppBrowser" /></feature>
<access origin="http://*.allowed.example" />
<content src="index.html" />)"
            + extraConfig))
    {
        host.env.platform().modalPresenter = &presenter;
        host.runtime.pluginClasses().add<TRLInAppBrowser>("TRLInAppBrowser");
        host.start();
        host.settle();
        plugin = std::static_pointer_cast<TRLInAppBrowser>(host.host->getCommandInstance("InAppBrowser"));
        host.webView()->clearRecords();
    }

    static TRLInvokedUrlCommand command(
        const std::string& action, Value arguments, std::optional<std::string> callbackId = "InAppBrowser1")
    {
        return TRLInvokedUrlCommand(std::move(arguments), std::move(callbackId), "InAppBrowser", action);
    }

    void open(const Value& arguments, const std::string& callbackId = "InAppBrowser1")
    {
        plugin->open(command("open", arguments, callbackId));
    }

    // The results delivered to the main page since the last call.
    std::vector<Delivered> results()
    {
        host.settle();
        std::vector<Delivered> delivered;
        for (const auto& script : host.webView()->evaluatedScripts()) {
            if (auto one = PageBridge::parseCallback(script))
                delivered.push_back(std::move(*one));
        }
        host.webView()->clearRecords();
        return delivered;
    }

    // The "type" of each event delivered to the given callback id, in order.
    std::vector<std::string> eventTypes(const std::vector<Delivered>& delivered, const std::string& callbackId)
    {
        std::vector<std::string> types;
        for (const auto& d : delivered) {
            if (d.callbackId == callbackId && d.message.is_object() && d.message.contains("type"))
                types.push_back(d.message["type"].get<std::string>());
        }
        return types;
    }

    std::shared_ptr<TRLInAppBrowserViewController> window() const { return plugin->inAppBrowserViewController(); }
    std::shared_ptr<platform::ScriptedWebView> browserView() const
    {
        auto w = window();
        return w ? std::static_pointer_cast<platform::ScriptedWebView>(w->webView()) : nullptr;
    }

    HostFixture host;
    platform::RecordingModalPresenter presenter;
    std::shared_ptr<TRLInAppBrowser> plugin;
};

} // namespace trellis::test
