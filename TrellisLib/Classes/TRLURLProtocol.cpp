// SPDX-License-Identifier: MIT
#include "TRLURLProtocol.h"

#include "TRLRepeatedLines.h"
#include <fmt/format.h>

#include "TRLBridgeSender.h"
#include "TRLCommandQueue.h"
#include "TRLRepeatedLines.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLURLProtocolRegistry.h"
#include "TRLViewController.h"
#include "TRLWhitelist.h"
#include "platform/foundation/Log.h"
#include "platform/loop/MainLoop.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/PhotoLibrary.h"

#include <algorithm>
#include <fmt/format.h>

namespace trellis {

namespace {

// Compared for equality with the URL's path alone, so host and query do not matter, but a trailing
// slash or a different letter case does not match.
constexpr std::string_view kBridgePath = "/!qav_exec";
// Matched case-sensitively against the start of the absolute URL string.
constexpr std::string_view kAssetsLibraryPrefix = "assets-library://";

bool isBridgeRequest(const platform::UrlRequest& request)
{
    return request.url.path() == kBridgePath;
}

bool isAssetsLibraryRequest(const platform::UrlRequest& request)
{
    return request.url.absoluteString().starts_with(kAssetsLibraryPrefix);
}

// Posts `work` for the command queue of controller `id`, found again on the
// main thread: nothing runs when the controller has unregistered or gone, or
// when the request did not come from that controller's own web view.
void postToCommandQueue(const TRLURLProtocol::Services& services, std::int64_t id,
    std::weak_ptr<platform::WebView> sender, std::function<void(TRLCommandQueue&)> work)
{
    // The posted work holds the registry by shared pointer and the log by reference; it finds the
    // controller again on the main thread, the only place a strong reference is taken.
    services.mainLoop.post(
        [registry = services.registry, &log = services.log, id, sender = std::move(sender), work = std::move(work)] {
            std::shared_ptr<TRLViewController> controller;
            {
                std::lock_guard lock(registry->lock);
                auto it = registry->controllers.find(id);
                if (it != registry->controllers.end())
                    controller = it->second.controller.lock();
            }
            // The registry lock is already released here, so the work runs without holding it.
            if (!controller)
                return;
            auto webView = sender.lock();
            // Compared against the controller's current web view: a request sent by a view it has
            // since replaced, or by any other view, is refused and logged.
            if (!webView || webView != controller->webView()) {
                log.write("Bridge request refused: it did not come from its controller's web view");
                return;
            }
            // A controller without a command queue gets nothing.
            if (auto queue = controller->commandQueue())
                work(*queue);
        });
}

// The handler class handed to the URL loading system: every request is offered to
// canInitWithRequest, and each request it takes gets its own TRLURLProtocol load carrying a copy
// of the services.
class TRLURLProtocolClass final : public platform::UrlProtocolClass {
public:
    explicit TRLURLProtocolClass(TRLURLProtocol::Services services)
        : m_services(std::move(services))
    {
    }

    bool canInitWithRequest(const platform::UrlRequest& request) override
    {
        return TRLURLProtocol::canInitWithRequest(m_services, request);
    }

    std::shared_ptr<platform::UrlProtocol> makeProtocol(
        platform::UrlRequest request, std::shared_ptr<platform::UrlProtocolClient> client) override
    {
        return std::make_shared<TRLURLProtocol>(m_services, std::move(request), std::move(client));
    }

private:
    TRLURLProtocol::Services m_services;
};

} // namespace

void TRLURLProtocol::registerViewController(TRLViewController& controller)
{
    auto& runtime = controller.runtime();
    auto& platform = runtime.platform();
    auto registry = runtime.urlProtocolRegistry();
    // The class is created under the lock but registered with the loading system only after the
    // lock is released, so the registry is never held while calling into it.
    std::shared_ptr<platform::UrlProtocolClass> newClass;
    {
        std::lock_guard lock(registry->lock);
        // Only the first registration of the run enters this block; protocolRegistered stays true
        // afterwards, so the class and the access list are set once.
        if (!registry->protocolRegistered) {
            newClass = std::make_shared<TRLURLProtocolClass>(
                Services { registry, platform.mainLoop, platform.log, platform.photoLibrary,
                    runtime.pageLines() });
            registry->protocolRegistered = true;
            // Kept weakly; the loading system holds the strong reference.
            registry->protocolClass = newClass;
            registry->controllers.reserve(8);
            registry->whitelist = controller.whitelist();
        }
        // Every call writes the entry, so registering the same id again replaces its weak
        // controller and web view.
        registry->controllers[controller.controllerId()] = { controller.weak_from_this(), controller.webView() };
    }
    if (newClass) {
        // This is the same access list the registry just stored, so the warning concerns the list
        // the interceptor will use.
        if (!controller.whitelist())
            platform.log.write("WARNING: NO whitelist has been set in TRLURLProtocol.");
        platform.urlLoading.registerClass(std::move(newClass));
    }
}

void TRLURLProtocol::webViewChanged(TRLViewController& controller)
{
    auto registry = controller.runtime().urlProtocolRegistry();
    std::lock_guard lock(registry->lock);
    // An id that was never registered, or has unregistered, stays absent; this never adds an
    // entry.
    auto it = registry->controllers.find(controller.controllerId());
    if (it != registry->controllers.end())
        it->second.webView = controller.webView();
}

void TRLURLProtocol::unregisterViewController(TRLViewController& controller)
{
    auto registry = controller.runtime().urlProtocolRegistry();
    std::lock_guard lock(registry->lock);
    // Erasing an absent id does nothing; work already posted for this id then finds no controller
    // and runs nothing.
    registry->controllers.erase(controller.controllerId());
}

std::optional<std::int64_t> TRLURLProtocol::controllerIdForRequest(const platform::UrlRequest& request)
{
    // A present "vc" header decides the id even when the user agent names another.
    if (auto vc = request.header("vc"))
        return TRLReadInteger(*vc);
    auto userAgent = request.header("User-Agent");
    if (!userAgent)
        return std::nullopt;
    // The last "(" is used, so for an agent ending in "(Mobile) (42)" the text read is "42)",
    // which gives 42.
    auto open = userAgent->rfind('(');
    if (open == std::string::npos)
        return std::nullopt;
    return TRLReadInteger(std::string_view(*userAgent).substr(open + 1));
}

bool TRLURLProtocol::canInitWithRequest(const Services& services, const platform::UrlRequest& request)
{
    // The request's controller: registered and still alive. Only looked at
    // here; a strong reference is never taken on a loading thread.
    std::optional<std::int64_t> controllerId;
    std::shared_ptr<const TRLWhitelist> whitelist;
    {
        auto& registry = *services.registry;
        std::lock_guard lock(registry.lock);
        // The id from the headers counts only when its controller is registered and its weak
        // reference has not expired.
        if (auto id = controllerIdForRequest(request)) {
            auto it = registry.controllers.find(*id);
            if (it != registry.controllers.end() && !it->second.controller.expired())
                controllerId = *id;
        }
        if (!controllerId && request.sender) {
            // The user agent is the one registered when the page loaded,
            // which may be another web view's (the in-app browser's, while
            // its window is open): the web view the engine names as the
            // sender tells the page's controller then.
            const auto& sender = request.sender->webView;
            auto sameView = [&](const auto& entry) {
                const auto& view = entry.second.webView;
                // Two weak pointers where neither is owner_before the other share one control
                // block, so this matches the very view object without locking either pointer;
                // entries with a dead controller or view never match.
                return !entry.second.controller.expired() && !view.expired() && !view.owner_before(sender)
                    && !sender.owner_before(view);
            };
            auto it = std::find_if(registry.controllers.begin(), registry.controllers.end(), sameView);
            if (it != registry.controllers.end())
                controllerId = it->first;
        }
        // The access list is copied out under the lock and used after it; without a controller it
        // stays null.
        if (controllerId)
            whitelist = registry.whitelist;
    }

    // Photo library URLs are taken before the controller check, so any sender, registered or not,
    // has them served.
    if (isAssetsLibraryRequest(request))
        return true;
    if (!controllerId) {
        // Only bridge requests are logged when refused for an unknown controller; other requests
        // are declined silently.
        if (isBridgeRequest(request)) {
            const std::string sender = TRLDescribeBridgeSender(request.sender);
            services.refusals->write("no controller " + sender, TRLBridgeSenderPage(request.sender),
                fmt::format("Bridge request dropped: neither its headers nor its sender name a registered "
                            "controller ({})",
                    platform::loggable(sender)));
        }
        // Returning false leaves the request to the loading system, which loads it as usual.
        return false;
    }

    if (isBridgeRequest(request)) {
        auto rc = request.header("rc");
        // The counter header is required even for a batch: a batch without it is dropped here,
        // before any trust check.
        if (!rc) {
            services.log.write("!trellis request missing rc header");
            return false;
        }
        // Both a batch and a counted poke need a sender trusted with
        // commands: a frame that may not send commands may not move the
        // page's request counter either.
        if (TRLBridgeTrustFor(request.sender, whitelist.get()) != TRLBridgeTrust::Commands) {
            const std::string sender = TRLDescribeBridgeSender(request.sender);
            services.refusals->write("untrusted " + sender, TRLBridgeSenderPage(request.sender),
                fmt::format("Bridge request refused from an untrusted sender ({})", platform::loggable(sender)));
            return false;
        }
        auto webView = request.sender->webView;
        auto cmds = request.header("cmds");
        // An empty "cmds" header counts as no batch, so such a request is handled as a poke.
        if (cmds && !cmds->empty()) {
            // A page sends a batch again when its request failed in the page,
            // though it may have arrived: its number tells.
            std::optional<std::int64_t> number;
            // A "bn" header with no digits reads as 0, which is still a number and takes the
            // numbered path.
            if (auto bn = request.header("bn"))
                number = TRLReadInteger(*bn);
            postToCommandQueue(services, *controllerId, webView,
                [batch = *cmds, document = request.sender->document, number](TRLCommandQueue& queue) {
                    if (number)
                        queue.enqueueNumberedBatch(batch, document, *number);
                    else
                        queue.enqueueCommandBatch(batch, document);
                    // Queued commands run right after the batch is enqueued, within the same
                    // posted work.
                    queue.executePending();
                });
        } else {
            postToCommandQueue(
                services, *controllerId, webView, [requestId = TRLReadInteger(*rc)](TRLCommandQueue& queue) {
                    queue.processXhrExecBridgePoke(requestId);
                });
        }
        // Answered here either way: a bridge request never goes on to the
        // network.
        return true;
    }

    // Schemes are governed without regard to case ("HTTP" as "http").
    if (whitelist && whitelist->schemeIsAllowed(request.url.schemeLowercased()))
        return !whitelist->URLIsAllowed(request.url);
    return false;
}

TRLURLProtocol::TRLURLProtocol(
    Services services, platform::UrlRequest request, std::shared_ptr<platform::UrlProtocolClient> client)
    : UrlProtocol(std::move(request), std::move(client))
    , m_services(std::move(services))
{
}

// Handles only the three kinds canInitWithRequest accepts: a bridge request, a photo library URL,
// or a URL the access list rejected.
void TRLURLProtocol::startLoading()
{
    // The bridge's work was already posted in canInitWithRequest; the load only gets an empty 200.
    if (isBridgeRequest(request()))
        return sendResponseWithResponseCode(200, std::nullopt, std::nullopt);

    if (isAssetsLibraryRequest(request())) {
        // Answered from the library's callback; the load keeps itself alive
        // until then.
        auto self = std::static_pointer_cast<TRLURLProtocol>(shared_from_this());
        m_services.photoLibrary.assetForUrl(request().url, [self](platform::PhotoLibrary::AssetResult result) {
            // A failure gives 401, no asset gives 404, and an asset gives 200 with its bytes; an
            // empty MIME type falls back to text/plain.
            if (result.failure)
                self->sendResponseWithResponseCode(401, std::nullopt, std::nullopt);
            else if (!result.asset)
                self->sendResponseWithResponseCode(404, std::nullopt, std::nullopt);
            else
                self->sendResponseWithResponseCode(200, result.asset->bytes,
                    result.asset->mimeType.empty() ? std::nullopt : std::optional(result.asset->mimeType));
        });
        return;
    }

    // A URL the access list rejected.
    std::shared_ptr<const TRLWhitelist> whitelist;
    {
        // Read again under the lock, since this runs on a URL-loading thread.
        std::lock_guard lock(m_services.registry->lock);
        whitelist = m_services.registry->whitelist;
    }
    std::optional<std::string> body;
    if (whitelist) {
        auto text = whitelist->errorStringForURL(request().url);
        // Text with any byte of 0x80 or above is not sent: the 401 then goes out with no body.
        bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
            body = std::move(text);
    }
    sendResponseWithResponseCode(401, body, std::nullopt);
}

void TRLURLProtocol::sendResponseWithResponseCode(
    int statusCode, const std::optional<std::string>& data, const std::optional<std::string>& mimeType)
{
    platform::UrlResponse response(request().url);
    response.statusCode = statusCode;
    response.httpVersion = "HTTP/1.1";
    response.headers["Content-Type"] = mimeType.value_or("text/plain");
    response.headers["Cache-Control"] = "no-store";
    // The response goes out before any body and the finish after it; NotAllowed keeps the answer
    // out of the cache.
    client().didReceiveResponse(response, platform::CacheStoragePolicy::NotAllowed);
    if (data)
        client().didLoadData(*data);
    client().didFinishLoading();
}

} // namespace trellis
