// SPDX-License-Identifier: MIT
#pragma once

#include "TRLSettings.h"
#include "platform/ui/WebView.h"

namespace trellis {

// The web view preferences of config.xml, applied by the host when its view
// loads. Each row is written only where the engine has the property
// (`WebView::hasProperty`); rows the engine lacks are skipped silently.

// Page scaling: "EnableViewportScale" (false when absent), written always.
void TRLApplyPageScalingPreference(platform::WebView& webView, const TRLSettings& settings);

// The other eleven, in this order: inline media playback (only switched on),
// playback without user action (only allowed), bouncing ("DisallowOverscroll"
// decides when present, else "UIWebViewBounce"), the normal deceleration rate
// (unless "UIWebViewDecelerationSpeed" is exactly "fast"), keyboard display,
// incremental rendering, gap between pages, page length, pagination
// breaking mode and pagination mode. The last six are written also when
// their preference is absent.
void TRLApplyWebViewPreferences(platform::WebView& webView, const TRLSettings& settings);

} // namespace trellis
