// SPDX-License-Identifier: MIT
#include "TRLWhitelist.h"

#include "TRLSettings.h"
#include "TRLWhitelistPattern.h"
#include "platform/foundation/AsciiText.h"

#include <algorithm>
#include <array>

namespace trellis {

namespace {

constexpr std::array<std::string_view, 4> commonSchemes { "http", "https", "ftp", "ftps" };

bool isCommonScheme(std::string_view scheme)
{
    return std::find(commonSchemes.begin(), commonSchemes.end(), scheme) != commonSchemes.end();
}

bool isSchemeCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// The parts of one access entry. The entry reads, from its first character:
// an optional scheme ("*" or letters and "-") followed by "://"; an optional
// host ("*", a bracketed IPv6 address, or an optional "*." followed by
// characters other than "*", "/" and ":"); an optional ":" with port digits; an optional path from a "/" to
// the end. `length` is how much of the entry that reading covers.
struct EntryParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> path;
    size_t length { 0 };
};

EntryParts readEntry(std::string_view entry)
{
    EntryParts parts;
    size_t pos = 0;

    size_t schemeEnd = 0;
    if (entry.starts_with('*'))
        schemeEnd = 1;
    else
        while (schemeEnd < entry.size() && isSchemeCharacter(entry[schemeEnd]))
            ++schemeEnd;
    if (schemeEnd > 0 && entry.substr(schemeEnd).starts_with("://")) {
        parts.scheme = std::string(entry.substr(0, schemeEnd));
        pos = schemeEnd + 3;
    }

    auto hostRunEnd = [&](size_t from) {
        size_t end = entry.find_first_of("*/:", from);
        return end == std::string_view::npos ? entry.size() : end;
    };
    auto ipv6End = [&]() -> size_t {
        // A bracketed IPv6 address ("[::1]"), brackets kept as URLs keep them.
        if (pos >= entry.size() || entry[pos] != '[')
            return 0;
        size_t close = entry.find(']', pos);
        if (close == std::string_view::npos || close == pos + 1)
            return 0;
        for (size_t i = pos + 1; i < close; ++i) {
            char c = entry[i];
            if (!(platform::isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':'
                  || c == '.'))
                return 0;
        }
        return close + 1;
    };
    if (size_t end = ipv6End(); end > 0) {
        parts.host = std::string(entry.substr(pos, end - pos));
        pos = end;
    } else if (entry.substr(pos).starts_with("*.") && hostRunEnd(pos + 2) > pos + 2) {
        size_t end = hostRunEnd(pos + 2);
        parts.host = std::string(entry.substr(pos, end - pos));
        pos = end;
    } else if (size_t end = hostRunEnd(pos); end > pos) {
        parts.host = std::string(entry.substr(pos, end - pos));
        pos = end;
    } else if (pos < entry.size() && entry[pos] == '*') {
        parts.host = "*";
        pos += 1;
    }

    if (pos + 1 < entry.size() && entry[pos] == ':' && platform::isAsciiDigit(entry[pos + 1])) {
        size_t end = pos + 1;
        while (end < entry.size() && platform::isAsciiDigit(entry[end]))
            ++end;
        parts.port = std::string(entry.substr(pos + 1, end - pos - 1));
        pos = end;
    }

    if (pos < entry.size() && entry[pos] == '/') {
        parts.path = std::string(entry.substr(pos));
        pos = entry.size();
    }

    parts.length = pos;
    return parts;
}

} // namespace

TRLWhitelist::TRLWhitelist(const std::vector<std::string>& entries, platform::Log& log)
    : m_log(log)
    , m_whitelist(std::in_place)
    , m_permittedSchemes(std::in_place)
{
    for (const auto& entry : entries)
        addWhiteListEntry(entry);
}

TRLWhitelist::~TRLWhitelist() = default;

void TRLWhitelist::addWhiteListEntry(const std::string& entry)
{
    if (!m_whitelist)
        return;
    if (entry == "*") {
        m_log.write("Unlimited access to network resources");
        m_whitelist.reset();
        m_permittedSchemes.reset();
        return;
    }

    EntryParts parts = readEntry(entry);
    if (parts.length < entry.size()) {
        // Taking only the part that reads would widen access ("http://*foo.com"
        // would become every host), so an entry that does not read to its end
        // grants nothing.
        m_log.format("WARNING: access origin '{}' is not valid beyond '{}'; ignoring it", entry,
            std::string_view(entry).substr(0, parts.length));
        return;
    }

    if ((parts.scheme == "file" || parts.scheme == "content") && !parts.host)
        parts.host = "*";

    if (parts.scheme) {
        m_whitelist->push_back(std::make_unique<TRLWhitelistPattern>(parts.scheme, parts.host, parts.port, parts.path));
    } else {
        m_whitelist->push_back(std::make_unique<TRLWhitelistPattern>("http", parts.host, parts.port, parts.path));
        m_whitelist->push_back(std::make_unique<TRLWhitelistPattern>("https", parts.host, parts.port, parts.path));
    }

    if (m_permittedSchemes && parts.scheme) {
        if (*parts.scheme == "*")
            m_permittedSchemes.reset();
        else
            m_permittedSchemes->insert(*parts.scheme);
    }
}

bool TRLWhitelist::schemeIsAllowed(std::string_view scheme) const
{
    if (isCommonScheme(scheme) || !m_permittedSchemes)
        return true;
    return m_permittedSchemes->contains(std::string(scheme));
}

bool TRLWhitelist::URLIsAllowed(const platform::Url& url, bool logFailure) const
{
    if (!m_whitelist)
        return true;

    // The URL check compares schemes lower-cased on both sides, so an entry
    // written "Custom://host" governs "custom://host" URLs too.
    std::string scheme = url.schemeLowercased();
    bool schemePermitted = isCommonScheme(scheme) || !m_permittedSchemes
        || std::any_of(m_permittedSchemes->begin(), m_permittedSchemes->end(),
            [&](const std::string& permitted) { return platform::equalsIgnoringAsciiCase(permitted, scheme); });

    if (schemePermitted) {
        // The common pass: entries of the scheme "trl-default-scheme" (without a
        // port) cover their host and path under all four common schemes and any
        // port. The path is escaped again from its decoded form so the stand-in
        // URL decodes to the same path; a path that does not decode fails the
        // pass.
        if (isCommonScheme(scheme)) {
            auto path = platform::percentDecode(url.percentEncodedPath());
            if (path && (path->empty() || path->front() == '/')) {
                auto common = platform::Url::parse(
                    "trl-default-scheme://" + url.host().value_or("") + platform::percentEscapePath(*path));
                if (common && URLIsAllowed(*common, false))
                    return true;
            }
        }
        for (const auto& pattern : *m_whitelist) {
            if (pattern->matches(url))
                return true;
        }
    }

    if (logFailure)
        m_log.format("{}", errorStringForURL(url));
    return false;
}

std::optional<std::vector<platform::SubresourceAllowRule>> TRLWhitelist::httpAllowRules() const
{
    if (!m_whitelist)
        return std::nullopt;
    std::vector<platform::SubresourceAllowRule> rules;
    for (const auto& pattern : *m_whitelist) {
        auto rule = pattern->rule();
        if (rule.scheme.empty() || rule.scheme == "http" || rule.scheme == "https" || rule.scheme == "ws"
            || rule.scheme == "wss") {
            rules.push_back(std::move(rule));
        } else if (rule.scheme == "trl-default-scheme" && !rule.port) {
            // The common pass compares a port-less stand-in URL, so a
            // "trl-default-scheme" entry with a port never matches.
            for (const char* scheme : { "http", "https" }) {
                rule.scheme = scheme;
                rules.push_back(rule);
            }
        }
    }
    return rules;
}

std::string TRLWhitelist::errorStringForURL(const platform::Url& url) const
{
    return "ERROR whitelist rejection: url='" + url.absoluteString() + "'";
}

bool TRLWhitelist::isIPv4Address(std::string_view text)
{
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t end = text.find('.', start);
        std::string_view part
            = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++parts;
        if (part != "*") {
            if (part.empty() || !std::all_of(part.begin(), part.end(), platform::isAsciiDigit))
                return false;
            int value = 0;
            for (char c : part)
                value = std::min(value * 10 + (c - '0'), 1000);
            if (value > 255)
                return false;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts == 4;
}

} // namespace trellis
