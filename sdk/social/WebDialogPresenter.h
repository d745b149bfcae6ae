// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"

#include <functional>
#include <optional>
#include <string>

namespace social {

// Shows one of the service's web pages (the login dialog, a share dialog)
// to the user until the page sends the browser to the app's redirect URL.
// The desktop's is a window with a web view; tests play the user.
class WebDialogPresenter {
public:
    struct Outcome {
        enum class Kind {
            Redirected, // the page went to the redirect URL (not loaded): `url`
            Closed, // the user closed the dialog
            Failed, // the page could not be loaded: `message`
        };
        Kind kind { Kind::Closed };
        std::optional<platform::Url> url;
        std::string message;
    };
    using Completion = std::function<void(Outcome)>;
    using RedirectTest = std::function<bool(const platform::Url&)>;

    virtual ~WebDialogPresenter() = default;

    // Main thread. Shows `start`; `isRedirect` tells the app's redirect URL.
    // `done` runs once, on the main thread, on a later turn of the main loop.
    // Answers false (and calls nothing) when a dialog is already showing.
    virtual bool present(const platform::Url& start, RedirectTest isRedirect, Completion done) = 0;
};

} // namespace social
