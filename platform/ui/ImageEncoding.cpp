// SPDX-License-Identifier: MIT
#include "platform/ui/ImageEncoding.h"

#include "platform/ui/Image.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

namespace platform {

std::optional<Bytes> jpegData(const Image& image, int quality)
{
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    // An image without pixels gives none before any pixbuf is allocated.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // JPEG has no alpha: blend onto white into an RGB buffer.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf)
        return std::nullopt;
    // The new pixbuf's rowstride may exceed width * 3, so output rows are addressed by it.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const auto& rgba = image.rgba();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* in = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            guchar* out = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
            // Each channel is blended over white as (c * a + 255 * (255 - a)) / 255, e.g. red 200
            // at alpha 128 gives (25600 + 32385) / 255 = 227; alpha 0 gives 255 and alpha 255
            // keeps c.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<guchar>((in[c] * in[3] + 255 * (255 - in[3])) / 255);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    // Quality is clamped to 0-100 and passed as decimal text, e.g. 150 is sent as "100" and -5 as
    // "0".
    const std::string level = std::to_string(std::clamp(quality, 0, 100));
    const gboolean saved
        = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", level.c_str(), nullptr);
    g_object_unref(pixbuf);
    // No GError is asked for, so the boolean result is the only sign that encoding failed.
    if (!saved)
        return std::nullopt;
    Bytes bytes(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}

} // namespace platform
