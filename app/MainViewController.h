// SPDX-License-Identifier: MIT
#pragma once

#include "TRLViewController.h"

namespace trellis {

// The application's host: the framework's host with a black web view
// background once a page has loaded.
class MainViewController final : public TRLViewController {
public:
    static std::shared_ptr<MainViewController> create(TRLRuntime& runtime);

    // Sets the finished web view's background to black, then the host's own
    // page-load finish.
    void webViewDidFinishLoad(platform::WebView& webView) override;

private:
    explicit MainViewController(TRLRuntime& runtime);
};

}  // namespace trellis
