// SPDX-License-Identifier: MIT
#include "MainViewController.h"

#include "platform/ui/WebView.h"

namespace trellis {

// The constructor is private, so the host is made with new rather than make_shared, and initialize
// runs once a shared_ptr owns it, before the caller gets it.
std::shared_ptr<MainViewController> MainViewController::create(TRLRuntime& runtime)
{
    std::shared_ptr<MainViewController> host(new MainViewController(runtime));
    host->initialize();
    return host;
}

MainViewController::MainViewController(TRLRuntime& runtime)
    : TRLViewController(runtime)
{
}

void MainViewController::webViewDidFinishLoad(platform::WebView& webView)
{
    webView.setBackgroundColor(platform::Color::black());
    TRLViewController::webViewDidFinishLoad(webView);
}

} // namespace trellis
