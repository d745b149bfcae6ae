// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigitValue(char c);

// An absolute URL (RFC 3986). Components keep the case they were written
// in; callers that compare schemes lower-case them (`schemeLowercased`).
class Url {
public:
    // None when the text is not a valid absolute URL.
    static std::optional<Url> parse(std::string_view text);
    // Resolves a reference (absolute or relative) against `base`.
    static std::optional<Url> parse(std::string_view reference, const Url& base);
    static Url fromFilePath(const std::filesystem::path& path);

    const std::string& absoluteString() const { return m_text; }
    const std::string& scheme() const { return m_scheme; }
    std::string schemeLowercased() const;
    const std::optional<std::string>& host() const { return m_host; } // none: no authority
    std::optional<int> port() const { return m_port; } // none: not stated
    std::string path() const; // percent-decoded
    const std::string& percentEncodedPath() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; } // raw, without "?"
    const std::optional<std::string>& fragment() const { return m_fragment; } // raw, without "#"
    bool isFileUrl() const;
    std::filesystem::path filePath() const; // for file URLs: the decoded path
    std::string lastPathComponent() const;

    std::optional<Url> resolve(std::string_view reference) const { return parse(reference, *this); }

    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    // Splits an already validated absolute URL text into its components
    // (RFC 3986, appendix B). None only for a port outside 0-65535.
    static std::optional<Url> fromComponents(std::string text);

    std::string m_text;
    std::string m_scheme;
    std::optional<std::string> m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The URL's origin as an Origin header serialises it: "file://" for file
// URLs; scheme "://" host, plus ":" port unless it is the scheme's default,
// lower-cased, for URLs with a host; "null" (an opaque origin) otherwise.
std::string originOf(const Url& url);

// Percent-decoding as UTF-8; none when an escape is malformed or the
// result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
// Percent-decoding to raw bytes; none only when an escape is malformed.
std::optional<std::string> percentDecodeBytes(std::string_view text);
// Escapes, as UTF-8, every byte that may not stand in a URL (keeps the
// reserved characters, so a whole URL text stays a URL).
std::string percentEscapeForUrl(std::string_view text);
// Escapes every byte except the unreserved ones (A-Z a-z 0-9 - . _ ~): safe
// inside a query component ("&", "+", "#", "=" are escaped).
std::string percentEscapeQueryComponent(std::string_view text);
// Escapes for a path: everything but unreserved characters and "/".
std::string percentEscapePath(std::string_view text);

} // namespace platform
