// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
class UrlProtocolClass;
class WebView;
}

namespace trellis {

class TRLViewController;
class TRLWhitelist;

// The request interceptor's state for one application run (kept by
// TRLRuntime, shared with the interceptor's loads and its posted work).
// Every field is read and written under `lock`; URL-loading threads and the
// main thread both reach it. See TRLURLProtocol.
struct TRLURLProtocolRegistry {
    std::mutex lock;
    // Whether the interceptor's handler class is registered with the URL
    // loading system (at the first controller registration; never removed).
    // The loading system owns the class, which holds this registry; the
    // registry refers back weakly.
    bool protocolRegistered { false };
    std::weak_ptr<platform::UrlProtocolClass> protocolClass;
    // Registered controllers by controller id, held weakly: only a
    // registered controller that is still alive is found. Each with its web
    // view (held weakly, only compared: a request whose engine names that
    // view as its sender comes from the controller's page).
    struct Controller {
        std::weak_ptr<TRLViewController> controller;
        std::weak_ptr<platform::WebView> webView;
    };
    std::unordered_map<std::int64_t, Controller> controllers;
    // The access list of the first controller that registered; fixed then.
    std::shared_ptr<const TRLWhitelist> whitelist;
};

} // namespace trellis
