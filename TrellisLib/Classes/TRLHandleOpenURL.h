// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"
#include "TRLPluginClassTable.h"
#include "platform/net/Url.h"

#include <memory>
#include <optional>

namespace trellis {

class TRLRuntime;

// Hands URLs that other applications open this one with (and the URLs the
// host and the in-app browser cannot open) to the page's global function
// handleOpenURL, after "deviceready". A URL that arrives before the first
// page has loaded waits (a later one replaces it) and goes over when a page
// has loaded; from then on every URL goes over at once. No page actions.
// Main thread only.
class TRLHandleOpenURL : public TRLPlugin {
public:
    TRLHandleOpenURL(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~TRLHandleOpenURL() override;

    // Registers the class under "TRLHandleOpenURL" (the application's start-up calls it).
    static void registerClass(TRLPluginClassTable& table);

    // Observes TRLPluginHandleOpenURLNotification and TRLPageDidLoadNotification
    // from any sender.
    void pluginInitialize() override;

    // An opened URL (the notification's object; anything else is ignored).
    void applicationLaunchedWithUrl(const platform::Notification& notification);
    // A page (of any host) has loaded.
    void applicationPageDidLoad(const platform::Notification& notification);
    // Evaluates in the web view a script that calls handleOpenURL with the
    // URL's absolute text, written as an escaped string literal, once the page
    // is ready ("deviceready"), when the page defines the function.
    void processOpenUrl(const platform::Url& url, bool pageLoaded);

    const std::optional<platform::Url>& url() const { return m_url; }
    void setUrl(std::optional<platform::Url> url) { m_url = std::move(url); }
    bool pageLoaded() const { return m_pageLoaded; }
    void setPageLoaded(bool loaded) { m_pageLoaded = loaded; }

private:
    std::optional<platform::Url> m_url; // waiting to be handed over
    bool m_pageLoaded { false }; // never false again once true
};

} // namespace trellis
