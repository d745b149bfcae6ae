// SPDX-License-Identifier: MIT
// Feeds arbitrary text to what the URL loading path reads from a request:
// the controller id in "vc" / "User-Agent" and "data:" URLs. Nothing may
// crash; a data URL made from escaped bytes decodes to those bytes, and a
// controller id written as decimal text reads back as itself.
#include "TRLURLProtocol.h"
#include "platform/net/DefaultUrlProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    platform::DefaultUrlProtocol::decodeDataUrl(text);
    platform::DefaultUrlProtocol::decodeDataUrl("data:" + text);

    std::string escaped;
    for (unsigned char c : text) {
        static const char* digits = "0123456789ABCDEF";
        escaped += '%';
        escaped += digits[c >> 4];
        escaped += digits[c & 15];
    }
    auto decoded = platform::DefaultUrlProtocol::decodeDataUrl("data:application/octet-stream," + escaped);
    if (!decoded || decoded->bytes != text)
        __builtin_trap();

    platform::UrlRequest request(*platform::Url::parse("http://localhost/!qav_exec"));
    request.headers["User-Agent"] = text;
    trellis::TRLURLProtocol::controllerIdForRequest(request);
    request.headers["vc"] = text;
    trellis::TRLURLProtocol::controllerIdForRequest(request);

    std::int64_t id = 0;
    for (std::size_t at = 0; at < size && at < 8; ++at)
        id = static_cast<std::int64_t>((static_cast<std::uint64_t>(id) << 8) | data[at]);
    request.headers["vc"] = std::to_string(id);
    if (trellis::TRLURLProtocol::controllerIdForRequest(request) != id)
        __builtin_trap();
    request.headers.erase("vc");
    request.headers["User-Agent"] = text + " (" + std::to_string(id) + ")";
    if (trellis::TRLURLProtocol::controllerIdForRequest(request) != id)
        __builtin_trap();
    return 0;
}
