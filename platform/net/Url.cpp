// SPDX-License-Identifier: MIT
#include "platform/net/Url.h"

#include "platform/foundation/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <uriparser/Uri.h>
#include <utility>

namespace platform {

namespace {

// Owns a parsed uriparser URI and frees it on scope exit.
struct UriHolder {
    // Filled in by parseWithUriparser or uriAddBaseUriExA; parsed tells the destructor whether
    // there are members to free.
    UriUriA uri {};
    bool parsed { false };
    UriHolder() = default;
    UriHolder(const UriHolder&) = delete;
    UriHolder& operator=(const UriHolder&) = delete;
    ~UriHolder()
    {
        if (parsed)
            uriFreeUriMembersA(&uri);
    }
};

// The whole text must form one URI reference; relative references parse too, and uriparser's error
// position is not used.
bool parseWithUriparser(std::string_view text, UriHolder& holder)
{
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&holder.uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS) {
        // uriparser frees the members itself on failure.
        return false;
    }
    holder.parsed = true;
    return true;
}

// The RFC 3986 unreserved characters, never escaped by any function here.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// The RFC 3986 general and sub-delimiters: characters that give a URL its structure.
bool isReserved(unsigned char c)
{
    switch (c) {
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Writes the byte as "%" and two uppercase hex digits, e.g. a space (0x20) becomes "%20".
void appendEscaped(std::string& out, unsigned char c)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

// Works byte by byte, so each byte of a multi-byte UTF-8 character is escaped on its own.
template <typename Keep> std::string escapeExcept(std::string_view text, Keep keep)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keep(c))
            out += ch;
        else
            appendEscaped(out, c);
    }
    return out;
}

// Strict UTF-8 check: lead bytes 0xC0, 0xC1 and above 0xF4 are rejected outright, and the code
// point is rebuilt to catch overlong forms, surrogates and values past 0x10FFFF; e.g. E0 80 80
// decodes to 0, below 0x800, and fails.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

// Returns -1 for anything that is not a hex digit in either case; callers treat that as a
// malformed escape.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only absolute URLs: a reference without a scheme such as "/a" parses but is refused here.
std::optional<Url> Url::parse(std::string_view text)
{
    UriHolder holder;
    if (!parseWithUriparser(text, holder))
        return std::nullopt;
    if (!holder.uri.scheme.first)
        return std::nullopt;
    // The text is stored as given, not normalized; uriparser only validated it.
    return fromComponents(std::string(text));
}

// Resolves a relative or absolute reference against base in the strict RFC 3986 way, then writes
// the result out and parses it again.
std::optional<Url> Url::parse(std::string_view reference, const Url& base)
{
    UriHolder baseUri;
    if (!parseWithUriparser(base.m_text, baseUri))
        return std::nullopt;
    UriHolder referenceUri;
    if (!parseWithUriparser(reference, referenceUri))
        return std::nullopt;
    UriHolder resolved;
    if (uriAddBaseUriExA(&resolved.uri, &referenceUri.uri, &baseUri.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        return std::nullopt;
    resolved.parsed = true;
    int charsRequired = 0;
    // The count excludes the terminating NUL, hence the extra byte in the buffer and in the size
    // passed.
    if (uriToStringCharsRequiredA(&resolved.uri, &charsRequired) != URI_SUCCESS)
        return std::nullopt;
    std::string buffer(static_cast<size_t>(charsRequired) + 1, '\0');
    int written = 0;
    if (uriToStringA(buffer.data(), &resolved.uri, charsRequired + 1, &written) != URI_SUCCESS)
        return std::nullopt;
    // Trims the buffer down to the text uriparser actually wrote.
    buffer.resize(std::strlen(buffer.c_str()));
    // Re-validate: the resolved text must itself be an absolute URL.
    return parse(buffer);
}

// If making the path absolute fails, the given path is used as it is.
Url Url::fromFilePath(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.generic_string();
    // A directory gets a trailing slash so relative references resolve inside it.
    if (!text.empty() && text.back() != '/' && std::filesystem::is_directory(absolute, error))
        text += '/';
    if (text.empty() || text.front() != '/')
        text.insert(text.begin(), '/');
    auto url = fromComponents("file://" + percentEscapePath(text));
    return *url; // always valid: the path is fully escaped and there is no port
}

std::string originOf(const Url& url)
{
    const std::string scheme = url.schemeLowercased();
    if (scheme == "file")
        return "file://";
    if (!url.host() || url.host()->empty())
        return "null";
    std::string origin = scheme + "://" + asciiLowercase(*url.host());
    static const std::pair<const char*, int> kDefaultPorts[]
        = { { "http", 80 }, { "https", 443 }, { "ws", 80 }, { "wss", 443 }, { "ftp", 21 } };
    if (auto port = url.port()) {
        bool isDefault = false;
        for (const auto& [name, number] : kDefaultPorts)
            isDefault = isDefault || (scheme == name && *port == number);
        if (!isDefault)
            origin += ":" + std::to_string(*port);
    }
    return origin;
}

std::string Url::schemeLowercased() const
{
    return asciiLowercase(m_scheme);
}

// Decoded when the escapes are well formed and yield UTF-8, otherwise the raw text: "/a%20b" gives
// "/a b", but "/%FF" stays "/%FF".
std::string Url::path() const
{
    auto decoded = percentDecode(m_path);
    return decoded ? *decoded : m_path;
}

bool Url::isFileUrl() const
{
    return schemeLowercased() == "file";
}

std::filesystem::path Url::filePath() const
{
    return std::filesystem::path(path());
}

// Works on the decoded path and ignores trailing slashes: "/a/b//" gives "b", "/" gives "/", and
// an empty path gives "".
std::string Url::lastPathComponent() const
{
    std::string decoded = path();
    if (decoded.empty())
        return {};
    size_t end = decoded.size();
    // Stops at one character, so a path made only of slashes keeps its leading one.
    while (end > 1 && decoded[end - 1] == '/')
        --end;
    if (end == 1 && decoded[0] == '/')
        return "/";
    // Searches back from the last kept character; without a slash the whole remainder is the
    // component.
    size_t start = decoded.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return decoded.substr(start, end - start);
}

// Splits the text without checking it; only a bad port makes it fail. The fragment is cut off
// before the query, so a "?" inside the fragment stays in the fragment.
std::optional<Url> Url::fromComponents(std::string text)
{
    Url url;
    std::string_view rest(text);
    size_t colon = rest.find(':');
    url.m_scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Anything up to the last "@" (user information) is dropped.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        size_t portColon = authority.rfind(':');
        size_t bracket = authority.rfind(']');
        // A colon counts as the port separator only after any "]", so "[::1]:8080" yields host
        // "[::1]" (brackets kept) and port 8080.
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        url.m_host = std::string(host);
        if (!port.empty()) {
            int value = 0;
            auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
            // The whole port must be digits within 0 to 65535: "80x" and "99999" both fail.
            if (error != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535)
                return std::nullopt;
            url.m_port = value;
        }
    }
    // The path keeps its percent escapes; path() decodes it.
    url.m_path = std::string(rest);
    url.m_text = std::move(text);
    return url;
}

// Percent-decodes, then requires UTF-8: "%C3%A9" gives "é", while "%FF" gives none.
std::optional<std::string> percentDecode(std::string_view text)
{
    auto out = percentDecodeBytes(text);
    if (!out || !isValidUtf8(*out))
        return std::nullopt;
    return out;
}

std::optional<std::string> percentDecodeBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after "%", so "%4" at the end fails.
        if (text.size() - i < 3)
            return std::nullopt;
        int high = hexDigitValue(text[i + 1]);
        int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Either case of hex is accepted: "%2f" and "%2F" both give "/".
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return out;
}

// Escapes only what cannot appear in a URL, keeping delimiters and well-formed escapes: "a b"
// becomes "a%20b", "%41" stays, and "100%" becomes "100%25".
std::string percentEscapeForUrl(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // An existing escape stays; a lone "%" is escaped.
            if (text.size() - i >= 3 && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0)
                out += '%';
            else
                appendEscaped(out, c);
        } else if (isUnreserved(c) || isReserved(c)) {
            out += text[i];
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// Escapes every delimiter too, so "a&b=c" becomes "a%26b%3Dc" and cannot split a query.
std::string percentEscapeQueryComponent(std::string_view text)
{
    return escapeExcept(text, isUnreserved);
}

// Keeps "/" so path segments survive: "/my file" becomes "/my%20file".
std::string percentEscapePath(std::string_view text)
{
    return escapeExcept(text, [](unsigned char c) { return isUnreserved(c) || c == '/'; });
}

} // namespace platform
