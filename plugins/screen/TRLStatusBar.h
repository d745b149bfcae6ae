// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Observers.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// The status bar plugin: the page sets the bar's style, visibility and a
// coloured strip behind it, and whether the main web view extends under the
// bar or starts below it. Every change of the bar's visibility and every tap
// on it goes to the page on the event channel (the callback of the last
// "_ready", kept; forgotten when a new page starts). Main thread only.
//
// With view-controller-based appearance (Info.plist
// "UIViewControllerBasedStatusBarAppearance" absent or true) the plugin
// keeps its wishes on the host (`sb_hideStatusBar`, `sb_statusBarStyle`)
// and asks for an appearance update; otherwise it sets the application's
// own bar.
//
// Preferences read at creation: "StatusBarOverlaysWebView" (boolean),
// "StatusBarBackgroundColor" ("#RRGGBB"), "StatusBarStyle" ("default",
// "lightcontent", "blacktranslucent", "blackopaque", any case).
class TRLStatusBar : public TRLPlugin {
public:
    TRLStatusBar(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~TRLStatusBar() override;

    const TRLPluginActionTable& actions() const override;
    void pluginInitialize() override;
    // Forgets the event channel.
    void onReset() override;

    // --- Page actions ---------------------------------------------------------
    void _ready(const TRLInvokedUrlCommand& command);
    void overlaysWebView(const TRLInvokedUrlCommand& command);
    void styleDefault(const TRLInvokedUrlCommand& command);
    void styleLightContent(const TRLInvokedUrlCommand& command);
    void styleBlackTranslucent(const TRLInvokedUrlCommand& command);
    void styleBlackOpaque(const TRLInvokedUrlCommand& command);
    void backgroundColorByName(const TRLInvokedUrlCommand& command);
    void backgroundColorByHexString(const TRLInvokedUrlCommand& command);
    void hide(const TRLInvokedUrlCommand& command);
    void show(const TRLInvokedUrlCommand& command);

    // --- State ---------------------------------------------------------------------
    bool statusBarOverlaysWebView() const { return m_statusBarOverlaysWebView; }
    // Overlaying: the web view fills the interface; not overlaying: it starts
    // below the bar, with the strip above it.
    void setStatusBarOverlaysWebView(bool overlay);
    bool uiviewControllerBasedStatusBarAppearance() const { return m_uiviewControllerBasedStatusBarAppearance; }
    const std::shared_ptr<platform::View>& statusBarBackgroundView() const { return m_statusBarBackgroundView; }
    const std::optional<std::string>& eventsCallbackId() const { return m_eventsCallbackId; }

    // A frame in upright screen coordinates, turned into the interface's:
    // in landscape (3 or 4) a frame narrower than tall becomes (0, 0,
    // height, width); otherwise unchanged.
    static platform::Rect invertFrameIfNeeded(platform::Rect frame, int orientation);
    // The colour of "#RRGGBB" text: a hexadecimal number read from the
    // second character on (the first is skipped whatever it is) up to the
    // first other character, 0 when none; a number past 32 bits saturates;
    // only the low 24 bits count. Empty text reads like "#" (black).
    static platform::Color colorFromHexString(std::string_view text);
    // The colours the page may name, from a fixed table ("black", "red",
    // "lightGray"... case-sensitive); none for other names.
    static std::optional<platform::Color> colorNamed(std::string_view name);

    // Style names as the preference gives them; other names change nothing.
    void setStatusBarStyle(std::string_view name);
    void setStyleForStatusBar(int style);
    // The tap catcher's question when the user taps the bar: fires the tap
    // event and answers false (nothing scrolls).
    bool scrollViewShouldScrollToTop();

private:
    void initializeStatusBarBackgroundView();
    void refreshStatusBarAppearance();
    void backgroundColorFromHexString(std::string_view text);
    void hideStatusBar();
    void showStatusBar();
    void updateIsVisible(bool visible);
    void fireTappedEvent();
    std::optional<std::string> setting(std::string_view name) const;
    int interfaceOrientation() const;

    bool m_statusBarOverlaysWebView { true };
    std::shared_ptr<platform::View> m_statusBarBackgroundView;
    bool m_uiviewControllerBasedStatusBarAppearance { true };
    std::optional<platform::Color> m_statusBarBackgroundColor;
    std::optional<std::string> m_eventsCallbackId;
    platform::Subscription m_hiddenObservation;
    platform::Subscription m_tapObservation;
};

} // namespace trellis
