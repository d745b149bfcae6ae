// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/WebView.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The content-blocker rules (WebKit's JSON rule-list format) that refuse every
// http(s) and ws(s) subresource load (WebSocket connections included) except
// those an allow-list entry admits: one "block" rule for "^https?://" and one
// for "^wss?://" over every resource type but documents and pop-ups
// (navigations are the navigation policy's), then one "ignore-previous-rules"
// rule per entry, path alternative and scheme.
//
// An entry admits the URLs of its scheme; an http entry also those of ws, an
// https entry those of wss (a WebSocket goes to an http(s) server), an entry
// of any scheme those of all four. Entries of other schemes yield no rule.
//
// The format's regular expressions have no alternation and match the URL as
// WebKit serialises it (percent-escaped, host lower-cased, no default port),
// case-insensitively. Where an entry cannot be said exactly in them, the
// translation errs towards refusing: entries without a host, hosts with
// characters other than [a-z0-9._-] (bracketed IPv6 addresses aside), and
// path alternatives with more than kMaxPathWildcardRuns runs of "*" (WebKit's
// compile time grows with the square of their number) yield no rule; a URL
// with user information never meets a host condition; a path compares as
// WebKit escapes it, so one escaped differently by the page (for example
// "%61" for "a") does not meet a path condition.
std::string contentBlockerRules(const std::vector<SubresourceAllowRule>& rules);

inline constexpr std::size_t kMaxPathWildcardRuns = 32;
// The runs of "*" in a path pattern ("a**b*" has two).
std::size_t pathWildcardRuns(std::string_view pattern);

// The regular expression of one entry's path alternative (`pathIndex` into
// its patterns; ignored without them) for one of the schemes it admits
// (`schemeIndex` into them, in the order above: the http(s) one first), or
// none when there is no such rule.
std::optional<std::string> contentBlockerUrlFilter(
    const SubresourceAllowRule& rule, std::size_t pathIndex, std::size_t schemeIndex = 0);

} // namespace platform
