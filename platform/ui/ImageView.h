// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform {

// A view that shows an image stretched over its frame (an empty image view
// shows nothing but its background). `rotation` turns the content about the
// view's centre: at a quarter turn the image's width runs along the frame's
// height. Main thread only.
class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(Rect frame = {}, std::shared_ptr<const Image> image = nullptr);

    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);
    // Radians, clockwise; 0 is upright.
    double rotation() const { return m_rotation; }
    void setRotation(double radians);

protected:
    ImageView(Rect frame, std::shared_ptr<const Image> image);

private:
    std::shared_ptr<const Image> m_image;
    double m_rotation { 0 };
};

} // namespace platform
