// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WebView.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The content-blocker rules (WebKit's JSON rule-list format) that refuse every
// http(s) subresource load except those an allow-list entry admits: one
// "block" rule for "^https?://" over every resource type but documents and
// pop-ups (navigations are the navigation policy's), then one
// "ignore-previous-rules" rule per entry and path alternative.
//
// The format's regular expressions have no alternation and match the URL as
// WebKit serialises it (percent-escaped, host lower-cased, no default port),
// case-insensitively. Where an entry cannot be said exactly in them, the
// translation errs towards refusing: entries of other schemes or without a
// host, and hosts with characters other than [a-z0-9._-] (bracketed IPv6
// addresses aside), yield no rule; a
// URL with user information never meets a host condition; a path compares
// as WebKit escapes it, so one escaped differently by the page (for example
// "%61" for "a") does not meet a path condition.
std::string contentBlockerRules(const std::vector<SubresourceAllowRule>& rules);

// The regular expression of one entry's path alternative (`pathIndex` into
// its patterns; ignored without them), or none when the entry yields no rule.
std::optional<std::string> contentBlockerUrlFilter(const SubresourceAllowRule& rule, std::size_t pathIndex);

} // namespace platform
