// SPDX-License-Identifier: MIT
#include "LaunchImageView.h"
#include "platform/ui/ImageView.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <numbers>

namespace trellis::test {
namespace {

using platform::makeRect;
using platform::TestPlatform;

// Wraps the given dict entries in a complete plist document; an empty body gives an empty dict, so
// the bundle names no launch image file and the default name applies.
std::string infoPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// What the window shows while the app starts: the launch image the overlay
// will show on this screen, the same size and turn, over a white view the
// size of the window; nothing without an image.
TEST(LaunchImageView, ShowsTheOverlaysImageOverTheWholeWindow)
{
    struct Case {
        const char* name;
        std::string plistBody;
        std::string file;
        std::pair<int, int> pixels;
        platform::Rect screen;
        std::optional<platform::UserInterfaceIdiom> idiom;
        std::pair<double, double> window; // the desktop's window; {0, 0}: none
        platform::Rect frame; // of the image; empty: no launch view
        double rotation;
    };
    // Scale that fits the image's 48-pixel side to the 1024-wide window (1024 / 48 ≈ 21.33); the
    // 64-pixel side then spans 64 * cover ≈ 1365.3, more than the window's 768, so the turned
    // image covers the window.
    const double cover = 1024.0 / 48;
    // The cases cover a desktop with no idiom, a phone with an exact fit, a file named in
    // Info.plist, and a bundle whose only image (Other.png) is neither named in Info.plist nor the
    // default name.
    for (const Case& c : std::initializer_list<Case> {
             { "desktop window: landscape, turned and covering", "", "Default.png", { 64, 48 },
                 makeRect(0, 0, 1024, 768), std::nullopt, { 1024, 768 }, makeRect(0, 0, 1024, 64 * cover),
                 std::numbers::pi / 2 },
             { "phone-sized image on a phone: its own size", "", "Default.png", { 320, 480 },
                 makeRect(0, 0, 320, 480), platform::UserInterfaceIdiom::Phone, { 0, 0 }, makeRect(0, 0, 320, 480),
                 0 },
             { "named in Info.plist", "<key>UILaunchImageFile</key><string>Splash.png</string>\n", "Splash.png",
                 { 160, 240 }, makeRect(0, 0, 320, 480), platform::UserInterfaceIdiom::Phone, { 0, 0 },
                 makeRect(0, 0, 320, 480), 0 },
             { "no launch image", "", "Other.png", { 10, 10 }, makeRect(0, 0, 320, 480),
                 platform::UserInterfaceIdiom::Phone, { 0, 0 }, {}, 0 },
         }) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh bundle holding only Info.plist and one solid PNG of the given
        // pixel size, so no image leaks between cases.
        TestPlatform test({ { "Info.plist", infoPlist(c.plistBody) },
            { c.file, platform::solidPng(c.pixels.first, c.pixels.second, 200, 40, 40) } });
        platform::Screen screen(c.screen, 1, c.idiom);
        // Only the desktop case sets an interface size; phone cases leave the window at the
        // screen's own size.
        if (c.window.first > 0)
            screen.setInterfaceSize(c.window.first, c.window.second);
        auto view = makeLaunchImageView(test.platform().bundle, screen);
        // An empty expected frame marks the case where no launch view may be made at all.
        if (c.frame.width() == 0) {
            EXPECT_FALSE(view);
            continue;
        }
        ASSERT_TRUE(view);
        // The launch view is sized to the interface bounds, not to the image, so the white
        // background fills any space the image leaves.
        EXPECT_EQ(view->frame(), screen.interfaceBounds());
        EXPECT_EQ(view->backgroundColor(), platform::Color::white());
        ASSERT_EQ(view->subviews().size(), 1u);
        // The single subview must be an image view that actually holds an image; a null cast or a
        // missing image fails here.
        auto image = std::dynamic_pointer_cast<platform::ImageView>(view->subviews().front());
        ASSERT_TRUE(image && image->image());
        EXPECT_EQ(image->frame(), c.frame);
        EXPECT_DOUBLE_EQ(image->rotation(), c.rotation);
    }
}

} // namespace
} // namespace trellis::test
