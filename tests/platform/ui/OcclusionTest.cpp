// SPDX-License-Identifier: MIT
#include "platform/ui/Occlusion.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>
#include <numbers>

using namespace platform;

namespace {

// Each test image is a single pixel whose alpha is given. Only 255 counts as opaque: the 254 case
// leaves the target visible.
std::shared_ptr<const Image> pixelImage(std::uint8_t alpha)
{
    return Image::fromPixels(1, 1, { 10, 20, 30, alpha });
}

// A root of 100×100 whose host view holds the target (a 100×80 view at y 20)
// and a cover above it that each case shapes.
struct Case {
    const char* name;
    std::function<std::shared_ptr<View>()> cover;
    std::function<void(View& root, View& host, View& cover)> change;
    bool hidden;
};

// Returns a cover that paints every point of its frame with the opaque one-pixel image.
std::shared_ptr<View> opaqueImageView(Rect frame)
{
    return ImageView::create(frame, pixelImage(255));
}

} // namespace

TEST(Occlusion, AViewIsHiddenOnlyBehindAShownViewThatPaintsAllOfIt)
{
    const Rect full = makeRect(0, 0, 100, 100);
    auto none = [](View&, View&, View&) {};
    // The target spans y 20 to 100. A cover of height 99 leaves the row from 99 to 100 uncovered.
    // A quarter turn of a square about its centre covers the same square again, while an eighth
    // turn leaves its corners open.
    const Case cases[] = {
        { "opaque image over all of it", [&] { return opaqueImageView(full); }, none, true },
        { "opaque image larger than the window", [&] { return opaqueImageView(makeRect(-10, -10, 300, 400)); }, none,
            true },
        { "image turned a quarter", [&] {
             auto view = ImageView::create(full, pixelImage(255));
             view->setRotation(std::numbers::pi / 2);
             return std::shared_ptr<View>(view);
         },
            none, true },
        { "image turned an eighth", [&] {
             auto view = ImageView::create(full, pixelImage(255));
             view->setRotation(std::numbers::pi / 4);
             return std::shared_ptr<View>(view);
         },
            none, false },
        { "image with see-through pixels", [&] { return std::shared_ptr<View>(ImageView::create(full, pixelImage(254))); },
            none, false },
        { "image view without an image", [&] { return std::shared_ptr<View>(ImageView::create(full, nullptr)); },
            none, false },
        { "opaque colour", [&] {
             auto view = View::create(full);
             view->setBackgroundColor(Color::white());
             return view;
         },
            none, true },
        { "clear view", [&] { return View::create(full); }, none, false },
        { "cover leaves a strip", [&] { return opaqueImageView(makeRect(0, 0, 100, 99)); }, none, false },
        { "cover fading", [&] { return opaqueImageView(full); }, [](View&, View&, View& cover) { cover.setAlpha(0.99); },
            false },
        { "cover hidden", [&] { return opaqueImageView(full); }, [](View&, View&, View& cover) { cover.setHidden(true); },
            false },
        { "host fading", [&] { return opaqueImageView(full); }, [](View&, View& host, View&) { host.setAlpha(0.5); },
            false },
        { "cover below the target", [&] { return opaqueImageView(full); },
            [](View&, View& host, View& cover) { host.sendSubviewToBack(&cover); }, false },
        { "cover clipped by its superview", [&] { return opaqueImageView(full); },
            [](View&, View& host, View&) { host.setFrame(makeRect(0, 0, 100, 50)); }, false },
        { "cover taken away", [&] { return opaqueImageView(full); },
            [](View&, View&, View& cover) { cover.removeFromSuperview(); }, false },
    };
    // Each case builds a fresh tree so no change carries over into the next case. The cover is
    // added after the target, which puts it above the target until a case reorders, hides, fades
    // or removes it.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto root = View::create(full);
        auto host = View::create(full);
        root->addSubview(host);
        auto target = View::create(makeRect(0, 20, 100, 80));
        host->addSubview(target);
        auto cover = test.cover();
        host->addSubview(cover);
        // The change runs only once the whole tree is in place, so a case can act on the host, the
        // cover or the root.
        test.change(*root, *host, *cover);
        // Shrinking the host to 100×50 clips the cover, so the target's lower part from y 50 to
        // 100 is shown.
        EXPECT_EQ(isHiddenBehindOpaqueView(*root, *target), test.hidden);
    }
}

TEST(Occlusion, AViewOutsideTheTreeIsNotHidden)
{
    auto root = View::create(makeRect(0, 0, 100, 100));
    root->addSubview(opaqueImageView(makeRect(0, 0, 100, 100)));
    // The stray view is never added under the root, so the opaque view over it cannot hide it.
    auto stray = View::create(makeRect(0, 0, 10, 10));
    EXPECT_FALSE(isHiddenBehindOpaqueView(*root, *stray));
}
