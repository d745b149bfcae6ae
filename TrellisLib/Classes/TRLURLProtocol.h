// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Log;
class MainLoop;
class PhotoLibrary;
}

namespace trellis {

class TRLRepeatedLines;

class TRLViewController;
struct TRLURLProtocolRegistry;

// The request interceptor: a protocol handler of the URL loading system,
// asked about every request of the run's web views and plugins. It is
// - the endpoint of the XHR exec bridge: a request whose path is
//   "/!qav_exec" with the header "rc" (request counter) and optionally
//   "cmds" (a command batch), sent by the page of the controller named by
//   the "vc" header or, without it, by the text after the last "(" of the
//   "User-Agent" header; when they name no registered controller, by the
//   page of the controller whose web view the engine names as the sender
//   (a page loaded while another web view's agent was registered carries
//   that one). The batch, or else the poke with the counter, is
//   posted to the controller's command queue on the main thread, and the
//   request is answered 200 here;
// - the guard of the access list: a request of a registered controller's
//   page whose URL the first registered controller's access list governs
//   and rejects gets 401 with the rejection text as body;
// - the server of "assets-library://" URLs from the photo library (200 with
//   the asset's bytes and MIME type, 404 for no asset, 401 when the library
//   cannot be read), whatever controller sent them.
// Every answer carries "Content-Type" and "Cache-Control: no-store" and is
// never kept in a cache.
//
// Threads: `canInitWithRequest` and `startLoading` run on URL-loading
// threads; registration runs on the main thread. The registry is reached
// under its lock only. Work for a command queue is posted to the main loop
// and never waited for; the posted work finds its controller again by id,
// so a controller that unregistered or went away meanwhile gets nothing.
class TRLURLProtocol final : public platform::UrlProtocol {
public:
    // Registers the controller (by its controller id, held weakly). The
    // first registration of the run also registers the interceptor with the
    // URL loading system and takes the controller's access list (logging
    // "WARNING: NO whitelist has been set in TRLURLProtocol." when it has
    // none); later registrations never change it. Main thread.
    static void registerViewController(TRLViewController& controller);
    // The controller's web view changed: requests its new view sends find
    // it. Nothing when it is not registered. Main thread.
    static void webViewChanged(TRLViewController& controller);
    // Removes the controller from the registry. The interceptor stays
    // registered and keeps its access list. Main thread; may be called while
    // the controller is being destroyed.
    static void unregisterViewController(TRLViewController& controller);

    // The controller id a request names: the "vc" header, else the text
    // after the last "(" of "User-Agent", read as a leading decimal number
    // (blanks and a sign allowed; 0 when there are no digits). None when
    // neither header names one.
    static std::optional<std::int64_t> controllerIdForRequest(const platform::UrlRequest& request);

    struct Services {
        std::shared_ptr<TRLURLProtocolRegistry> registry;
        platform::MainLoop& mainLoop;
        platform::Log& log;
        platform::PhotoLibrary& photoLibrary;
        // Refusals of one page are logged once, then counted.
        std::shared_ptr<TRLRepeatedLines> refusals;
    };
    // Whether the interceptor takes the request; posts the bridge's work.
    static bool canInitWithRequest(const Services& services, const platform::UrlRequest& request);

    TRLURLProtocol(
        Services services, platform::UrlRequest request, std::shared_ptr<platform::UrlProtocolClient> client);

    void startLoading() override;
    void stopLoading() override { }

    // Sends a complete answer: status, "HTTP/1.1", "Content-Type" (default
    // "text/plain") and "Cache-Control: no-store"; the body when given.
    void sendResponseWithResponseCode(
        int statusCode, const std::optional<std::string>& data, const std::optional<std::string>& mimeType);

private:
    Services m_services;
};

} // namespace trellis
