// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlResponse.h"

#include <string>

namespace platform {

// Receives the progress of one load, in this order: one response, any
// number of data chunks, then either the finish or a failure (a failure may
// also come without a response). Called on URL-loading threads, never on the
// main thread; a client that touches main-thread state posts to the main
// loop itself.
class UrlProtocolClient {
public:
    virtual ~UrlProtocolClient() = default;

    virtual void didReceiveResponse(const UrlResponse& response, CacheStoragePolicy policy) = 0;
    virtual void didLoadData(const std::string& data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(const Error& error) = 0;
};

} // namespace platform
