// SPDX-License-Identifier: MIT
#include "ScreenHost.h"

#include "platform/Image.h"
#include "platform/scripted/ScriptedWebView.h"

namespace trellis::test {

std::string solidPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    platform::Bytes rgba;
    for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), { red, green, blue, 255 });
    auto png = platform::Image::fromPixels(width, height, std::move(rgba))->pngData();
    return std::string(png->begin(), png->end());
}

ScreenHost::ScreenHost(const platform::TestPlatform::Files& files)
    : env(files)
{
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
    screenChanges = screen.observeChanges([this, &screen] { window->setFrame(screen.interfaceBounds()); });
    host = TRLViewController::create(runtime);
    auto& statusBar = env.application.statusBar();
    statusBar.setViewControllerBasedAppearance(
        integerValueForKey(env.bundle.infoDictionary(), "UIViewControllerBasedStatusBarAppearance", 1) != 0);
    statusBar.setAppearanceSource([weak = std::weak_ptr<TRLViewController>(host)]() -> platform::StatusBar::Appearance {
        auto viewController = weak.lock();
        if (!viewController)
            return {};
        return { viewController->prefersStatusBarHidden(), viewController->preferredStatusBarStyle() };
    });
    auto view = host->view();
    view->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    window->addSubview(view);
    page = std::make_unique<PageBridge>(*webView());
}

std::shared_ptr<platform::ScriptedWebView> ScreenHost::webView() const
{
    return host ? std::static_pointer_cast<platform::ScriptedWebView>(host->webView()) : nullptr;
}

std::string ScreenHost::call(const std::string& service, const std::string& action, Value arguments)
{
    auto id = page->exec(service, action, std::move(arguments));
    host->shouldStartLoadWithRequest(
        *webView(), PageBridge::navigationBridgeRequest(), platform::NavigationType::Other);
    return id;
}

} // namespace trellis::test
