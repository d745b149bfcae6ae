// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlProtocolClient.h"
#include "platform/net/UrlRequest.h"

#include <memory>

namespace platform {

// One load carried out by a protocol handler. The loading system creates it
// for a request its handler class took, calls `startLoading` once on a
// URL-loading thread, and may call `stopLoading` when the load is cancelled.
// The handler reports to `client()` from any thread other than the main
// thread, during `startLoading` or later; the loading system keeps the
// object alive until the load has finished, failed or been cancelled.
class UrlProtocol : public std::enable_shared_from_this<UrlProtocol> {
public:
    virtual ~UrlProtocol() = default;
    UrlProtocol(const UrlProtocol&) = delete;
    UrlProtocol& operator=(const UrlProtocol&) = delete;

    virtual void startLoading() = 0;
    virtual void stopLoading() { }

    const UrlRequest& request() const { return m_request; }
    UrlProtocolClient& client() const { return *m_client; }

protected:
    UrlProtocol(UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
        : m_request(std::move(request))
        , m_client(std::move(client))
    {
    }

private:
    UrlRequest m_request;
    std::shared_ptr<UrlProtocolClient> m_client;
};

// A protocol handler class as the loading system sees it: asked whether it
// takes a request, and making the load object for one it took. Both run on
// URL-loading threads (and `canInitWithRequest` also on whatever thread asks
// `UrlLoadingSystem::canHandleRequest`), concurrently with each other.
class UrlProtocolClass {
public:
    virtual ~UrlProtocolClass() = default;

    virtual bool canInitWithRequest(const UrlRequest& request) = 0;
    virtual UrlRequest canonicalRequestForRequest(const UrlRequest& request) { return request; }
    virtual std::shared_ptr<UrlProtocol> makeProtocol(UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
        = 0;
};

} // namespace platform
