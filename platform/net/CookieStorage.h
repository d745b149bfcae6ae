// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One cookie as the web engine keeps it.
struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path { "/" };
    bool sessionOnly { true }; // no expiry date: it lasts until the application quits

    bool operator==(const Cookie&) const = default;
};

// The web engine's shared cookie storage (the cookies every web view of the
// process sends). Main thread only; each call is done when it returns.
class CookieStorage {
public:
    virtual ~CookieStorage() = default;
    virtual std::vector<Cookie> cookies() = 0;
    virtual void deleteCookie(const Cookie& cookie) = 0;

    // Deletes every cookie `which` chooses.
    void deleteCookies(const std::function<bool(const Cookie&)>& which)
    {
        for (const Cookie& cookie : cookies()) {
            if (which(cookie))
                deleteCookie(cookie);
        }
    }
};

// Cookies in memory (the scripted engine's storage, tests).
class MemoryCookieStorage final : public CookieStorage {
public:
    std::vector<Cookie> stored;

    std::vector<Cookie> cookies() override { return stored; }
    void deleteCookie(const Cookie& cookie) override
    {
        stored.erase(std::remove(stored.begin(), stored.end(), cookie), stored.end());
    }
};

} // namespace platform
