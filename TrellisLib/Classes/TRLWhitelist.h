// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/net/Url.h"
#include "platform/ui/WebView.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

class TRLWhitelistPattern;

// The network access list, compiled once from its entries ("file:///*",
// "content:///*", "data:///*" first, then the config.xml access origins).
// Immutable after creation, so any thread may ask it.
class TRLWhitelist {
public:
    TRLWhitelist(const std::vector<std::string>& entries, platform::Log& log);
    ~TRLWhitelist();

    // Whether the list governs URLs of this scheme at all (exact comparison).
    bool schemeIsAllowed(std::string_view scheme) const;
    // The URL check; a rejection is logged ("ERROR whitelist rejection:
    // url='%@'") when `logFailure` is set.
    bool URLIsAllowed(const platform::Url& url, bool logFailure = true) const;
    std::string errorStringForURL(const platform::Url& url) const;
    // What the list allows for http, https, ws and wss URLs, as plain rules:
    // every entry of those schemes (or of any scheme), and each
    // "trl-default-scheme" entry without a port as one http and one https
    // rule of any port. None for unlimited access.
    std::optional<std::vector<platform::SubresourceAllowRule>> httpAllowRules() const;
    static bool isIPv4Address(std::string_view text);

private:
    void addWhiteListEntry(const std::string& entry);

    platform::Log& m_log;
    std::optional<std::vector<std::unique_ptr<TRLWhitelistPattern>>> m_whitelist; // none: unlimited
    std::optional<std::set<std::string>> m_permittedSchemes; // none: every scheme
};

} // namespace trellis
