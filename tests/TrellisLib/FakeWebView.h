// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/WebView.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trellis::test {

// A web view driven by hand: the test sets its current request and the
// page's location, and reads back the properties and scripts it was given.
// Loads are only recorded; no delegate call ever comes from it.
class FakeWebView final : public platform::WebView {
public:
    static std::shared_ptr<FakeWebView> create() { return std::shared_ptr<FakeWebView>(new FakeWebView); }

    std::shared_ptr<const platform::UrlRequest> current;
    std::optional<std::string> location; // none: the current request's URL
    std::set<platform::WebViewProperty> missing;
    std::map<platform::WebViewProperty, platform::Value> written;
    std::vector<std::string> scripts;
    std::vector<std::string> loadedUrls;

protected:
    void loadRequestImpl(const platform::UrlRequest& request) override
    {
        loadedUrls.push_back(request.url.absoluteString());
    }
    void loadHtmlStringImpl(const std::string&, const std::optional<platform::Url>&) override { }
    std::string evaluateScriptImpl(const std::string& script) override
    {
        scripts.push_back(script);
        if (script == "location.href")
            return location ? *location : (current ? current->url.absoluteString() : std::string());
        return {};
    }
    std::shared_ptr<const platform::UrlRequest> currentRequestImpl() const override { return current; }
    void stopLoadingImpl() override { }
    bool canGoBackImpl() const override { return false; }
    bool canGoForwardImpl() const override { return false; }
    void goBackImpl() override { }
    void goForwardImpl() override { }
    bool hasPropertyImpl(platform::WebViewProperty property) const override { return !missing.count(property); }
    void setPropertyImpl(platform::WebViewProperty property, const platform::Value& value) override
    {
        written[property] = value;
    }
    std::optional<platform::Value> propertyImpl(platform::WebViewProperty property) const override
    {
        auto it = written.find(property);
        if (it == written.end())
            return std::nullopt;
        return it->second;
    }

private:
    FakeWebView()
        : platform::WebView(platform::Rect {})
    {
    }
};

} // namespace trellis::test
