// SPDX-License-Identifier: MIT
#include "platform/ui/Image.h"

#include "platform/foundation/Bundle.h"

#include <cmath>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform {

namespace {

// Copies a pixbuf's pixels into straight RGBA rows.
std::shared_ptr<const Image> imageFromPixbuf(GdkPixbuf* pixbuf, double scale)
{
    // A null pixbuf (failed load) gives nullptr; otherwise the function takes over the caller's
    // reference and releases it on every path below.
    if (!pixbuf)
        return nullptr;
    // Only 8-bit RGB pixbufs are copied; any other layout is released and rejected.
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded, so each source row starts at y * stride rather than y * width *
    // channels, e.g. a 3-pixel RGB row uses 9 bytes but may have a stride of 12.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const guchar* in = row + static_cast<std::size_t>(x) * channels;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // A 3-channel pixbuf has no alpha, so each of its pixels becomes fully opaque (255).
            out[3] = channels == 4 ? in[3] : 255;
        }
    }
    g_object_unref(pixbuf);
    // The buffer was sized width * height * 4 above, so the size check in fromPixels passes
    // whenever both sizes are positive.
    return Image::fromPixels(width, height, std::move(rgba), scale);
}

} // namespace

Image::Image(int width, int height, Bytes rgba, double scale)
    : m_width(width)
    , m_height(height)
    , m_rgba(std::move(rgba))
    , m_scale(scale > 0 ? scale : 1)
    , m_opaque(true)
{
    // Alpha bytes sit at offsets 3, 7, 11 and so on; the first one below 0xff marks the image as
    // not opaque and ends the scan.
    for (std::size_t alpha = 3; alpha < m_rgba.size(); alpha += 4) {
        if (m_rgba[alpha] != 0xff) {
            m_opaque = false;
            break;
        }
    }
}

std::shared_ptr<const Image> Image::fromPixels(int width, int height, Bytes rgba, double scale)
{
    // The byte count must match exactly, e.g. a 2x2 image needs 16 bytes; 15 or 17 gives nullptr.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return nullptr;
    return std::shared_ptr<const Image>(new Image(width, height, std::move(rgba), scale));
}

std::shared_ptr<const Image> Image::fromFile(const std::filesystem::path& file, double scale)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    // The error is only freed; a failed load shows as a null pixbuf, which imageFromPixbuf turns
    // into nullptr.
    if (error)
        g_error_free(error);
    return imageFromPixbuf(pixbuf, scale);
}

std::shared_ptr<const Image> Image::fromData(const Bytes& data, double scale)
{
    if (data.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
    // Close always runs to finish the loader, but it gets the error pointer only when the write
    // succeeded, so an error already set is not set a second time.
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (error)
        g_error_free(error);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out; this extra reference outlives the loader and is the
    // one imageFromPixbuf releases.
    if (pixbuf)
        g_object_ref(pixbuf);
    g_object_unref(loader);
    return imageFromPixbuf(pixbuf, scale);
}

std::shared_ptr<const Image> Image::named(const Bundle& bundle, std::string_view name, double screenScale)
{
    if (name.empty())
        return nullptr;
    std::filesystem::path path(name);
    std::string extension = path.extension().string();
    std::string stem
        = extension.empty() ? std::string(name) : std::string(name.substr(0, name.size() - extension.size()));
    std::string type = extension.empty() ? "png" : extension.substr(1);
    // Scales are tried from the screen's whole scale, capped at 3, downwards, e.g. 2.5 tries
    // "icon@2x" and then "icon".
    for (int scale = std::min(3, static_cast<int>(std::floor(screenScale))); scale >= 1; --scale) {
        std::string candidate = scale > 1 ? stem + "@" + std::to_string(scale) + "x" : stem;
        if (auto file = bundle.pathForResource(candidate, type)) {
            // The image gets the scale of the file's suffix, so an "@2x" file is half its pixel
            // size in points; a file that does not decode falls through to the next lower scale.
            if (auto image = fromFile(*file, scale))
                return image;
        }
    }
    return nullptr;
}

Color Image::pixel(int x, int y) const
{
    // Any coordinate outside 0..width-1 or 0..height-1 gives a clear colour instead of reading
    // past the buffer.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return Color::clear();
    const std::uint8_t* p = &m_rgba[(static_cast<std::size_t>(y) * m_width + x) * 4];
    // Each channel maps 0-255 onto 0.0-1.0, e.g. 128 gives about 0.502.
    return { p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0 };
}

std::optional<Bytes> Image::pngData() const
{
    // The pixbuf borrows the rows (and only reads them) while it is used.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(m_rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
        m_width, m_height, m_width * 4, nullptr, nullptr);
    if (!pixbuf)
        return std::nullopt;
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
    // The encoded buffer is separate from the pixbuf, so the pixbuf can be dropped before the
    // buffer is copied.
    g_object_unref(pixbuf);
    if (error)
        g_error_free(error);
    if (!saved)
        return std::nullopt;
    // The bytes are copied into Bytes so that GLib's buffer can be freed with g_free straight
    // after.
    Bytes data(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return data;
}

} // namespace platform
