// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Bundle;

// A decoded bitmap: 8-bit RGBA rows with straight (not premultiplied) alpha,
// `pixelWidth * 4` bytes a row. Its size in points is its pixel size divided
// by its scale (an "@2x" file has scale 2). Immutable; any thread.
class Image {
public:
    // Decodes a file in any format the image library reads (PNG, JPEG, GIF,
    // BMP...). nullptr when the file is missing or cannot be decoded.
    static std::shared_ptr<const Image> fromFile(const std::filesystem::path& file, double scale = 1);
    // The same from the file's bytes.
    static std::shared_ptr<const Image> fromData(const Bytes& data, double scale = 1);
    // An image made of pixels (RGBA as above); nullptr when the sizes do not match.
    static std::shared_ptr<const Image> fromPixels(int width, int height, Bytes rgba, double scale = 1);
    // The named-image lookup in the top of the bundle, for a screen of
    // `screenScale`: "name@<scale>x.png" for the screen's whole scale and
    // below (3, 2), then "name.png"; a name with an extension keeps it
    // ("splash.jpg": "splash@2x.jpg", then "splash.jpg"). Names that lead
    // outside the bundle find nothing.
    static std::shared_ptr<const Image> named(const Bundle& bundle, std::string_view name, double screenScale = 1);

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    double scale() const { return m_scale; }
    // In points.
    Size size() const { return { m_width / m_scale, m_height / m_scale }; }
    const Bytes& rgba() const { return m_rgba; }
    // Every pixel fully opaque: the image hides whatever lies under it.
    bool isOpaque() const { return m_opaque; }
    // The colour of one pixel; transparent outside the image.
    Color pixel(int x, int y) const;
    // Encoded as PNG; none when encoding fails.
    std::optional<Bytes> pngData() const;

private:
    Image(int width, int height, Bytes rgba, double scale);

    int m_width;
    int m_height;
    Bytes m_rgba;
    double m_scale;
    bool m_opaque;
};

} // namespace platform
