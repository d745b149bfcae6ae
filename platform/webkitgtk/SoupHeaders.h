// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"

#include <libsoup/soup.h>

namespace platform {

// Copies a request's libsoup header list into our header map (a later header
// of the same name replaces an earlier one). Headers may be null.
inline void copySoupHeaders(SoupMessageHeaders* headers, HeaderMap& into)
{
    if (!headers)
        return;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        into[name] = value;
}

} // namespace platform
