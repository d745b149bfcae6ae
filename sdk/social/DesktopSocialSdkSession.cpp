// SPDX-License-Identifier: MIT
// The desktop social SDK's session: opened from the token cache (an
// owner-only file) or through the login dialog, closed by the page.
#include "DesktopSocialSdkCore.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace social {

using namespace desktop;

DesktopSession::DesktopSession(std::weak_ptr<DesktopSocialSdk::Core> core)
    : m_core(std::move(core))
{
}

void DesktopSession::closeAndClearTokenInformation()
{
    // Recorded before the state changes, so a second close sends no second Closed notification.
    const bool wasClosed = m_state == SessionState::Closed || m_state == SessionState::ClosedLoginFailed;
    // The session's own token data is cleared even when the core is gone. The cache and the shared
    // user token are cleared only while the core is alive.
    forget();
    m_state = SessionState::Closed;
    auto core = m_core.lock();
    if (!core)
        return;
    core->clearCache();
    core->setUserToken({});
    if (!wasClosed && m_handler) {
        core->post([self = shared_from_this(), handler = m_handler] {
            handler(self, SessionState::Closed, std::nullopt);
        });
    }
}

void DesktopSession::requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler)
{
    // Read and publish requests both go through the same re-request login. The publish form does
    // not pass its audience on.
    reauthorize(std::move(permissions), std::move(handler));
}

void DesktopSession::requestNewPublishPermissions(
    std::vector<std::string> permissions, DefaultAudience, SessionRequestHandler handler)
{
    reauthorize(std::move(permissions), std::move(handler));
}

bool DesktopSession::open(const std::vector<std::string>& permissions, bool allowLoginUI, SessionStateHandler handler)
{
    // The handler is stored first, so later closes and login results report to it even when this
    // call returns false.
    m_handler = std::move(handler);
    auto core = m_core.lock();
    // A cached token opens the session at once: this returns true, and `grant` posts Open. The
    // empty asked list lets the cached scopes stand.
    if (auto cached = core->loadCache()) {
        m_state = SessionState::CreatedTokenLoaded;
        grant(*cached, {}, SessionState::Open);
        return true;
    }
    // With no cache and no login UI, this returns false without changing the state or calling the
    // handler.
    if (!allowLoginUI)
        return false;
    m_state = SessionState::CreatedOpening;
    core->showLogin(permissions, false,
        [self = shared_from_this(), permissions](std::optional<Grant> grant, std::optional<Error> error) {
            // A close during the login leaves the state Closed, and the login result is then
            // dropped.
            if (self->m_state != SessionState::CreatedOpening)
                return; // closed meanwhile
            if (error) {
                self->forget();
                self->m_state = SessionState::ClosedLoginFailed;
                if (self->m_handler)
                    self->m_handler(self, SessionState::ClosedLoginFailed, std::move(error));
                return;
            }
            self->grant(*grant, permissions, SessionState::Open);
        });
    // Returns false even though the login started here may still open the session later.
    return false;
}

void DesktopSession::forget()
{
    m_token.clear();
    m_expiration.reset();
    m_permissions.clear();
}

void DesktopSession::grant(const Grant& grant, const std::vector<std::string>& asked, SessionState state)
{
    auto core = m_core.lock();
    if (!core)
        return;
    m_token = grant.token;
    m_expiration = grant.expiration;
    // Scopes from the service replace the whole list. Without them, the asked permissions are
    // merged into the existing list without duplicates.
    if (grant.scopes) {
        m_permissions = *grant.scopes;
    } else {
        for (const auto& permission : asked) {
            if (std::find(m_permissions.begin(), m_permissions.end(), permission) == m_permissions.end())
                m_permissions.push_back(permission);
        }
    }
    m_state = state;
    // The token is cached and published as the user token before the handler is posted.
    core->saveCache(m_token, m_expiration, m_permissions);
    core->setUserToken(m_token);
    // Only the Open state is reported to the state handler. OpenTokenExtended is reported through
    // `reauthorize`'s own handler.
    if (state == SessionState::Open && m_handler) {
        core->post([self = shared_from_this(), handler = m_handler, state] { handler(self, state, std::nullopt); });
    }
}

void DesktopSession::reauthorize(std::vector<std::string> permissions, SessionRequestHandler handler)
{
    auto core = m_core.lock();
    if (!core)
        return;
    if (!isOpen()) {
        core->post([self = shared_from_this(), handler] {
            handler(self, makeError(ErrorCategory::Other, -3, "The session is not open."));
        });
        return;
    }
    core->showLogin(permissions, true,
        [self = shared_from_this(), permissions, handler](std::optional<Grant> grant, std::optional<Error> error) {
            // A session that closed during the dialog reports -3 even if the login succeeded, and
            // that grant is dropped.
            if (!self->isOpen()) {
                handler(self, makeError(ErrorCategory::Other, -3, "The session is not open."));
                return;
            }
            // On success the new grant is saved before the handler runs. On failure the session
            // stays open with its old token.
            if (!error)
                self->grant(*grant, permissions, SessionState::OpenTokenExtended);
            handler(self, std::move(error));
        });
}

std::optional<Grant> DesktopSocialSdk::Core::loadCache() const
{
    if (settings.tokenCacheFile.empty())
        return std::nullopt;
    std::ifstream file(settings.tokenCacheFile);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    auto cached = Value::parse(text.str(), nullptr, false);
    // The cache counts only if it is a JSON object with the current appId and a non-empty string
    // accessToken. Anything else means no cached session.
    if (!cached.is_object() || cached.value("appId", Value()) != settings.appId || !cached.contains("accessToken")
        || !cached["accessToken"].is_string() || cached["accessToken"].get<std::string>().empty())
        return std::nullopt;
    Grant grant;
    grant.token = cached["accessToken"].get<std::string>();
    if (cached.contains("expirationDate") && cached["expirationDate"].is_number()) {
        grant.expiration = cached["expirationDate"].get<double>();
        // A token already expired, or expiring exactly now, is ignored. A cache without
        // expirationDate gives a token with no expiration.
        if (*grant.expiration <= clock.wallSeconds())
            return std::nullopt;
    }
    std::vector<std::string> permissions;
    // Non-string items are skipped. Scopes are always set, possibly empty, so a cached grant
    // replaces the session's permissions.
    for (const auto& item : cached.value("permissions", Value::array())) {
        if (item.is_string())
            permissions.push_back(item.get<std::string>());
    }
    grant.scopes = permissions;
    return grant;
}

void DesktopSocialSdk::Core::saveCache(
    const std::string& token, std::optional<double> expiration, const std::vector<std::string>& granted)
{
    if (settings.tokenCacheFile.empty())
        return;
    Value cached { { "appId", settings.appId }, { "accessToken", token }, { "permissions", granted } };
    if (expiration)
        cached["expirationDate"] = *expiration;
    const auto text = cached.dump();
    const auto file = settings.tokenCacheFile;
    const auto temporary = file.string() + ".new";
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Readable by the owner only, from the moment it exists.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A failed open, a short write or a failed `fsync` skips the rename. The temporary file is
    // then removed and one line is logged.
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0
        && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::filesystem::remove(temporary, ignored);
        log.write("Social SDK: the session could not be cached.");
    }
}

void DesktopSocialSdk::Core::clearCache()
{
    std::error_code ignored;
    // Removal errors, including a file that does not exist, are ignored.
    if (!settings.tokenCacheFile.empty())
        std::filesystem::remove(settings.tokenCacheFile, ignored);
}

} // namespace social
