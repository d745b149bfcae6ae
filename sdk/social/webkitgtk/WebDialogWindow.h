// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"
#include "sdk/social/WebDialogPresenter.h"

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace social {

// The desktop's dialog presenter: a GTK window of its own with a WebKitGTK
// view, one dialog at a time. A navigation to the redirect URL (a link, a
// script or a server redirect) is refused and ends the dialog with that
// URL; closing the window ends it as closed; a page that fails to load
// ends it as failed, its message naming the cause first ("DNS: ",
// "connection refused: ", "TLS: ", "timed out: "). The window shows once the
// page arrives (or after a while of loading, two seconds unless told): a dialog that cannot load
// fails without showing an empty window. The dialogs share one web context of their own
// (cookies last for the run, nothing is stored). Main thread only; GTK
// must be initialised. The destructor closes an open dialog without
// calling its completion.
class WebDialogWindow final : public WebDialogPresenter {
public:
    // The window of a dialog whose page is still loading shows after
    // `showWhileLoadingAfterMs` all the same (a slow server's page).
    WebDialogWindow(platform::MainLoop& mainLoop, std::string title, unsigned showWhileLoadingAfterMs = 2000);
    ~WebDialogWindow() override;
    WebDialogWindow(const WebDialogWindow&) = delete;
    WebDialogWindow& operator=(const WebDialogWindow&) = delete;

    bool present(const platform::Url& start, RedirectTest isRedirect, Completion done) override;

    // The showing dialog's web view (tests read its page), or null.
    WebKitWebView* webView() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace social
