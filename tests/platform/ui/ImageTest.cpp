// SPDX-License-Identifier: MIT
#include "platform/ui/Image.h"

#include "platform/foundation/Bundle.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <string>

using namespace platform;


TEST(Image, EncodesAndDecodesPixels)
{
    // Two RGBA pixels of four bytes each: opaque red, then green at alpha 128. A 2×1 image needs
    // exactly these 8 bytes, which is why the 2×2 request below gets no image.
    Bytes rgba { 255, 0, 0, 255, /**/ 0, 255, 0, 128 };
    auto image = Image::fromPixels(2, 1, rgba);
    ASSERT_TRUE(image);
    auto png = image->pngData();
    ASSERT_TRUE(png);
    // Decoding at scale 2 turns the 2×1 pixels into 1×0.5 points, while rgba() still returns the
    // original bytes unchanged.
    auto decoded = Image::fromData(*png, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba(), rgba);
    EXPECT_EQ(decoded->size(), (Size { 1, 0.5 })); // points at scale 2
    // pixel() takes pixel coordinates, so x 1 is the second, green pixel, and its channels come
    // back on a 0..1 scale (byte 255 gives 1). The pixel at x 2 lies past the width and reads as
    // clear.
    EXPECT_EQ(decoded->pixel(1, 0).green, 1);
    EXPECT_EQ(decoded->pixel(2, 0), Color::clear());

    // What is no image gives none.
    EXPECT_FALSE(Image::fromData(Bytes { 'n', 'o', 'p', 'e' }));
    EXPECT_FALSE(Image::fromData({}));
    EXPECT_FALSE(Image::fromPixels(2, 2, rgba));
    EXPECT_FALSE(Image::fromFile("/nonexistent/image.png"));
}

TEST(Image, NamedLookupPicksTheScaleAndStaysInTheBundle)
{
    // The file named splash.jpg holds PNG data. Default@2x is twice Default's size in each
    // direction, so both give the same 4-point width.
    TestPlatform env({ { "Default.png", solidPng(4, 6, 255, 0, 0) }, { "Default@2x.png", solidPng(8, 12, 0, 0, 255) },
        { "splash.jpg", solidPng(3, 3, 0, 255, 0) }, { "www/inner.png", solidPng(1, 1, 0, 0, 0) } });
    struct Case {
        const char* name;
        double scale;
        int pixelWidth; // 0: not found
        double pointWidth;
    };
    // The point width is the pixel width divided by the scale the file was found at, for example 8
    // px from @2x gives 4 points. A bare "splash" finds nothing, and names that climb out of the
    // bundle or are absolute give no image either.
    for (const Case& c : std::initializer_list<Case> {
             { "Default", 1, 4, 4 },
             { "Default", 2, 8, 4 },
             { "Default", 3, 8, 4 }, // no @3x: the next scale down
             { "splash.jpg", 2, 3, 3 }, // the extension is kept (the file's content decides the format)
             { "splash", 1, 0, 0 },
             { "Missing", 2, 0, 0 },
             { "", 1, 0, 0 },
             { "../bundle/Default", 1, 0, 0 },
             { "/etc/passwd", 1, 0, 0 },
         }) {
        auto image = Image::named(env.bundle, c.name, c.scale);
        SCOPED_TRACE(c.name);
        // When no image is expected, the check stops at the null result.
        if (!c.pixelWidth) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->size().width, c.pointWidth);
    }
}
