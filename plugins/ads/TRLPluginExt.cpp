// SPDX-License-Identifier: MIT
#include "TRLPluginExt.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "platform/ui/WebView.h"

#include <algorithm>

namespace trellis {

namespace {

// Only non-empty names of ASCII letters pass. "onAdLoaded" passes; "" and "ad-loaded" fail. This
// keeps the name from leaving the quotes it is placed in.
bool isEventName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

} // namespace

// The adapter is copied into a local so it stays alive for the call even if `setAdapter` replaces
// it meanwhile.
std::shared_ptr<platform::View> TRLPluginExt::getView()
{
    if (auto adapter = m_adapter)
        return adapter->getView();
    return webView();
}

std::shared_ptr<TRLViewController> TRLPluginExt::getViewController()
{
    if (auto adapter = m_adapter)
        return adapter->getViewController();
    return viewController();
}

// Example: no target, event "resume" and data "{a:1}" give
// "javascript:trellis.fireDocumentEvent('resume',{a:1});". The window script ignores `data`.
std::optional<std::string> TRLPluginExt::eventScript(
    const std::optional<std::string>& target, const std::string& event, const std::optional<std::string>& data)
{
    if (!isEventName(event))
        return std::nullopt;
    if (target && *target == "window")
        return "var evt=document.createEvent(\"UIEvents\");evt.initUIEvent(\"" + event
            + "\",true,false,window,0);window.dispatchEvent(evt);";
    if (data && !data->empty())
        return "javascript:trellis.fireDocumentEvent('" + event + "'," + *data + ");";
    return "javascript:trellis.fireDocumentEvent('" + event + "');";
}

void TRLPluginExt::fireEvent(
    const std::optional<std::string>& target, const std::string& event, const std::optional<std::string>& data)
{
    runtime().log().format("{}, {}, {}", target.value_or(""), event, data.value_or(""));
    // The name is checked before the adapter is consulted, so an adapter is never handed a refused
    // name.
    if (!isEventName(event)) {
        runtime().log().write("Event refused: its name is not made of letters only.");
        return;
    }
    if (auto adapter = m_adapter) {
        adapter->fireEvent(target, event, data);
        return;
    }
    auto script = eventScript(target, event, data);
    if (auto delegate = commandDelegate(); delegate && script)
        delegate->evalJs(*script);
}

void TRLPluginExt::sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& to)
{
    if (auto adapter = m_adapter) {
        adapter->sendPluginResult(result, to);
        return;
    }
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, to);
}

} // namespace trellis
