// SPDX-License-Identifier: MIT
#include "platform/net/DefaultUrlProtocol.h"

#include "platform/foundation/AsciiText.h"
#include "platform/net/UrlLoadingSystem.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

std::optional<std::string> decodeBase64(std::string_view text)
{
    // Maps each byte to its six-bit value, with -1 for any byte outside the alphabets.
    std::array<int, 256> values {};
    values.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    // Both the standard and the URL-safe alphabets decode, so '-' and '_' share their values with
    // '+' and '/'.
    values['-'] = 62; // URL-safe alphabet
    values['_'] = 63;

    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        // '=' only marks the end: any alphabet character after it makes the text invalid, while
        // missing padding is accepted.
        if (c == '=') {
            padding = true;
            continue;
        }
        int value = values[static_cast<unsigned char>(c)];
        if (value < 0 || padding)
            return std::nullopt;
        // Six bits are shifted in per character and a byte is emitted whenever eight are pending;
        // example: "QQ" gives 12 bits, emits 'A' (65) and leaves 4.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftovers of 0, 2 or 4 bits are discarded; 6 means one character past a whole four-character
    // group.
    if (bits >= 6) // a single dangling character encodes no byte
        return std::nullopt;
    return out;
}

// Percent-decoding to raw bytes (data URLs may carry any bytes).
} // namespace

bool DefaultUrlProtocol::handlesScheme(std::string_view lowercasedScheme)
{
    return lowercasedScheme == "file" || lowercasedScheme == "data";
}

std::optional<DefaultUrlProtocol::DataUrl> DefaultUrlProtocol::decodeDataUrl(std::string_view text)
{
    if (text.size() < 5 || asciiLowercase(text.substr(0, 5)) != "data:")
        return std::nullopt;
    text.remove_prefix(5);
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string_view header = text.substr(0, comma);
    std::string_view payload = text.substr(comma + 1);
    // A fragment is not part of the data and is cut before decoding.
    if (auto hash = payload.find('#'); hash != std::string_view::npos)
        payload = payload.substr(0, hash);

    bool base64 = false;
    std::string mimeType;
    std::size_t start = 0;
    bool first = true;
    // The header is split on ';': the first part is the MIME type, and of the rest only "base64"
    // counts, so parameters such as charset are dropped; using <= lets an empty header still yield
    // one empty part.
    while (start <= header.size()) {
        auto end = header.find(';', start);
        std::string_view part
            = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (first)
            mimeType = asciiLowercase(part);
        else if (asciiLowercase(part) == "base64")
            base64 = true;
        first = false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Example: "data:;base64,QQ==" has an empty type, gets text/plain, and decodes to "A".
    if (mimeType.empty())
        mimeType = "text/plain";

    // Percent-decoding comes first, also for base64, so an escaped '+' or '=' still decodes.
    auto decoded = percentDecodeBytes(payload);
    if (!decoded)
        return std::nullopt;
    if (!base64)
        return DataUrl { mimeType, std::move(*decoded) };
    auto bytes = decodeBase64(*decoded);
    if (!bytes)
        return std::nullopt;
    return DataUrl { mimeType, std::move(*bytes) };
}

std::string DefaultUrlProtocol::mimeTypeForExtension(std::string_view extension)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 20> table { {
        { "html", "text/html" },
        { "htm", "text/html" },
        { "css", "text/css" },
        { "js", "application/javascript" },
        { "json", "application/json" },
        { "txt", "text/plain" },
        { "xml", "application/xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "svg", "image/svg+xml" },
        { "webp", "image/webp" },
        { "ico", "image/x-icon" },
        { "pdf", "application/pdf" },
        { "mp4", "video/mp4" },
        { "mp3", "audio/mpeg" },
        { "wasm", "application/wasm" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    } };
    // Case-insensitive linear lookup; an unknown or empty extension gives
    // application/octet-stream.
    auto lower = asciiLowercase(extension);
    for (const auto& [ext, type] : table) {
        if (ext == lower)
            return std::string(type);
    }
    return "application/octet-stream";
}

void DefaultUrlProtocol::startLoading()
{
    const auto& url = request().url;
    auto scheme = url.schemeLowercased();
    if (scheme == "data") {
        auto decoded = decodeDataUrl(url.absoluteString());
        if (!decoded)
            return fail(kUrlErrorBadUrl, fmt::format("The data URL is malformed: {}", url.absoluteString()));
        return answer(decoded->mimeType, decoded->bytes);
    }
    if (scheme == "file") {
        auto path = url.filePath();
        std::error_code error;
        // The error_code form does not throw; a missing path, a folder or one that cannot be
        // checked all report that the file does not exist.
        if (!std::filesystem::is_regular_file(path, error))
            return fail(kUrlErrorFileDoesNotExist, fmt::format("The file does not exist: {}", path.string()));
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
            return fail(kUrlErrorCannotOpenFile, fmt::format("The file cannot be read: {}", path.string()));
        std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        auto extension = path.extension().string();
        // The extension keeps its dot, so it is stripped: "photo.JPG" gives "JPG" and image/jpeg.
        return answer(mimeTypeForExtension(extension.empty() ? extension : extension.substr(1)), bytes);
    }
    // Any other scheme, http included, fails here.
    fail(kUrlErrorUnsupportedUrl,
        fmt::format("No loader for the URL scheme \"{}\": the URL loading system reads only file: and data: URLs "
                    "(it has no network loader): {}",
            url.scheme(), url.absoluteString()));
}

void DefaultUrlProtocol::fail(long code, std::string description)
{
    // Every failure reaches the client under kUrlErrorDomain with the given code.
    client().didFailWithError(Error { kUrlErrorDomain, code, std::move(description) });
}

void DefaultUrlProtocol::answer(std::string mimeType, const std::string& bytes)
{
    // The client gets a 200 response, then the data unless it is empty, then the finish, in that
    // order.
    UrlResponse response(request().url);
    response.statusCode = 200;
    response.headers["Content-Type"] = std::move(mimeType);
    // Counts the bytes given, so an empty file or data URL reports 0.
    response.headers["Content-Length"] = std::to_string(bytes.size());
    client().didReceiveResponse(response, CacheStoragePolicy::Allowed);
    if (!bytes.empty())
        client().didLoadData(bytes);
    client().didFinishLoading();
}

} // namespace platform
