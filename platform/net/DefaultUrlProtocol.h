// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlProtocol.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The loader for requests no registered handler takes: reads "file:" URLs
// from disk (status 200, MIME type from the file extension), decodes "data:"
// URLs (base64 or percent-encoded, MIME type as the URL states, default
// "text/plain"), and fails every other scheme with kUrlErrorUnsupportedUrl
// and a description that names the scheme.
class DefaultUrlProtocol final : public UrlProtocol {
public:
    DefaultUrlProtocol(UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
        : UrlProtocol(std::move(request), std::move(client))
    {
    }

    void startLoading() override;

    static bool handlesScheme(std::string_view lowercasedScheme);

    struct DataUrl {
        std::string mimeType;
        std::string bytes;
    };
    // Decodes a "data:" URL text; none when it is malformed.
    static std::optional<DataUrl> decodeDataUrl(std::string_view text);
    // The MIME type for a file extension (without the dot, any case);
    // "application/octet-stream" for an unknown one.
    static std::string mimeTypeForExtension(std::string_view extension);

private:
    void fail(long code, std::string description);
    void answer(std::string mimeType, const std::string& bytes);
};

} // namespace platform
