// SPDX-License-Identifier: MIT
#include "ScreenHost.h"

#include "platform/scripted/ScriptedWebView.h"

namespace trellis::test {

ScreenHost::ScreenHost(const platform::TestPlatform::Files& files)
    : env(files)
{
    // The plugin classes are registered by name before start, so creating the host can find them.
    runtime.pluginClasses().add<TRLSplashScreen>("TRLSplashScreen");
    runtime.pluginClasses().add<TRLStatusBar>("TRLStatusBar");
}

ScreenHost::~ScreenHost()
{
    if (auto view = webView())
        view->setEvaluator({});
    host.reset();
}

void ScreenHost::start()
{
    auto& screen = env.application.mainScreen();
    window = platform::View::create(screen.interfaceBounds());
    // The window's frame follows the screen's interface bounds on every change, for as long as
    // `screenChanges` lives.
    screenChanges = screen.observeChanges([this, &screen] { window->setFrame(screen.interfaceBounds()); });
    host = TRLViewController::create(runtime);
    host->becomeStatusBarAppearanceSource();
    auto view = host->view();
    view->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    window->addSubview(view);
    // The page bridge needs the host's web view, so it is made last.
    page = std::make_unique<PageBridge>(*webView());
}

std::shared_ptr<platform::ScriptedWebView> ScreenHost::webView() const
{
    return host ? std::static_pointer_cast<platform::ScriptedWebView>(host->webView()) : nullptr;
}

std::string ScreenHost::call(const std::string& service, const std::string& action, Value arguments)
{
    // exec queues the command in the page. Offering the bridge request to the host then makes it
    // take and dispatch that command. The returned id is the command's callback id.
    auto id = page->exec(service, action, std::move(arguments));
    host->shouldStartLoadWithRequest(
        *webView(), page->navigationBridgeRequest(), platform::NavigationType::Other);
    return id;
}

} // namespace trellis::test
