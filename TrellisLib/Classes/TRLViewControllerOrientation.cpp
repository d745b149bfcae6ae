// SPDX-License-Identifier: MIT
// TRLViewController: the orientations the app supports and what the page
// answers about rotating.
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/ui/WebView.h"

#include <algorithm>
#include <fmt/format.h>

namespace trellis {

// Each string entry that equals one of the four names adds its number, in list order and with
// duplicates kept; other entries are skipped. When the list is absent, is not an array or matches
// nothing, the result is just 1 (portrait), so it is never empty. Example:
// ["UIInterfaceOrientationPortrait", 7, "UIInterfaceOrientationLandscapeRight"] gives {1, 3}.
std::vector<int> TRLViewController::parseInterfaceOrientations(const std::optional<platform::Value>& list)
{
    static const std::pair<const char*, int> kNames[] = {
        { "UIInterfaceOrientationPortrait", 1 },
        { "UIInterfaceOrientationPortraitUpsideDown", 2 },
        { "UIInterfaceOrientationLandscapeLeft", 4 },
        { "UIInterfaceOrientationLandscapeRight", 3 },
    };
    std::vector<int> orientations;
    if (list && list->is_array()) {
        for (const auto& entry : *list) {
            if (!entry.is_string())
                continue;
            for (const auto& [name, number] : kNames) {
                if (entry.get_ref<const std::string&>() == name)
                    orientations.push_back(number);
            }
        }
    }
    if (orientations.empty())
        orientations.push_back(1);
    return orientations;
}

// Turns an orientation into the degrees that the page's shouldRotateToOrientation receives.
// Portrait and any unknown value give 0.
int TRLViewController::mapIosOrientationToJsOrientation(int orientation)
{
    switch (orientation) {
    case kTRLOrientationPortraitUpsideDown:
        return 180;
    case kTRLOrientationLandscapeRight:
        return 90;
    case kTRLOrientationLandscapeLeft:
        return -90;
    default:
        return 0;
    }
}

bool TRLViewController::shouldAutorotateToInterfaceOrientation(int orientation)
{
    std::string answer;
    // Before the first page has loaded the page defines no function yet, and
    // asking would block until the engine has started: the configured
    // orientations answer.
    if (m_webView && m_pageHasLoaded) {
        answer = m_webView->stringByEvaluatingJavaScriptFromString(
            fmt::format("window.shouldRotateToOrientation && window.shouldRotateToOrientation({});",
                mapIosOrientationToJsOrientation(orientation)));
    }
    // An empty answer falls back to the configured list, whether it comes from having no web view,
    // from a page not yet loaded or from an empty result. Otherwise the page's text decides, read
    // by TRLReadBoolean.
    if (!answer.empty())
        return TRLReadBoolean(answer);
    return supportsOrientation(orientation);
}

unsigned TRLViewController::supportedInterfaceOrientations()
{
    unsigned mask = 0;
    // Each orientation value from portrait through landscape left is asked in turn, so a loaded
    // page's function may run once per value. The mask is 0 when none is allowed.
    for (int orientation = kTRLOrientationPortrait; orientation <= kTRLOrientationLandscapeLeft; ++orientation) {
        if (shouldAutorotateToInterfaceOrientation(orientation))
            mask |= TRLOrientationMaskBit(orientation);
    }
    return mask;
}

bool TRLViewController::supportsOrientation(int orientation) const
{
    return std::find(m_supportedOrientations.begin(), m_supportedOrientations.end(), orientation)
        != m_supportedOrientations.end();
}

} // namespace trellis
