// SPDX-License-Identifier: MIT
#pragma once

#include "TRLInvokedUrlCommand.h"
#include "TRLPluginResult.h"
#include "TrellisLib/HostFixture.h"
#include "platform/ModalPresenter.h"
#include "plugins/inappbrowser/TRLInAppBrowser.h"

#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace trellis::test {

// A result the page got, read back from the delivery script.
struct Delivered {
    std::string callbackId;
    int status { 0 };
    Value message;
    bool keepCallback { false };
};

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
            if (auto one = parseDelivery(script))
                delivered.push_back(std::move(*one));
        }
        host.webView()->clearRecords();
        return delivered;
    }

    // "trellis.require('trellis/exec').nativeCallback('<id>',<status>,<message>,<0|1>)"; none for
    // any other script.
    static std::optional<Delivered> parseDelivery(std::string_view script)
    {
        constexpr std::string_view prefix = "trellis.require('trellis/exec').nativeCallback('";
        if (!script.starts_with(prefix) || !script.ends_with(")") || script.size() < prefix.size() + 4)
            return std::nullopt;
        script.remove_prefix(prefix.size());
        script.remove_suffix(1);
        const auto idEnd = script.find("',");
        const char keep = script.back();
        if (idEnd == std::string_view::npos || (keep != '0' && keep != '1') || script[script.size() - 2] != ',')
            return std::nullopt;
        Delivered one;
        one.callbackId = std::string(script.substr(0, idEnd));
        script.remove_prefix(idEnd + 2);
        script.remove_suffix(2);
        const auto statusEnd = script.find(',');
        if (statusEnd == 0 || statusEnd == std::string_view::npos)
            return std::nullopt;
        for (char c : script.substr(0, statusEnd)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            one.status = one.status * 10 + (c - '0');
        }
        one.message = Value::parse(std::string(script.substr(statusEnd + 1)));
        one.keepCallback = keep == '1';
        return one;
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
