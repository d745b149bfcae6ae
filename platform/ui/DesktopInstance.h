// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// One running instance per application id on the desktop session's bus
// (GIO's GApplication). The first run of an id is the primary instance: the
// URLs later launches hand over (as the text they were given, through the
// action "open-url" with a string parameter) and files the desktop opens
// with it reach it, on the main context, through `setOpenHandler`; what
// comes before there is a handler is kept for it. A later launch without a
// URL asks it to show itself (`setActivateHandler`). A later launch is
// remote: it hands its URL over and ends. Without a session bus every run
// is alone (logged) and works as it would otherwise.
class DesktopInstance {
public:
    enum class Role { Primary, Remote, Alone };

    // `id` must be a valid application id (`idFor` makes one).
    DesktopInstance(const std::string& id, Log& log);
    ~DesktopInstance();
    DesktopInstance(const DesktopInstance&) = delete;
    DesktopInstance& operator=(const DesktopInstance&) = delete;

    Role role() const { return m_role; }

    // Remote only: hands `url` (or, when empty, a request to show itself)
    // to the primary instance and waits for its answer. Logs and answers
    // false when it could not be delivered (a URL that is not UTF-8 text
    // cannot be).
    bool forward(const std::string& url);

    // The URLs kept until now are handed to it at once, in their order.
    void setOpenHandler(std::function<void(const std::string& url)> handler);
    void setActivateHandler(std::function<void()> handler);

    // The application id of an app: its id when that is a valid
    // application id, else one made from the data folder's name; with
    // `dataFolderKey` (a run on a folder of the user's choice) a digest of it
    // is appended, so that runs of one app on different data folders are
    // different instances.
    static std::string idFor(const std::string& appName, const std::string& dataFolderKey);

    struct State;

private:
    std::unique_ptr<State> m_state;
    Role m_role { Role::Alone };
    Log& m_log;
};

} // namespace platform
