// SPDX-License-Identifier: MIT
#include "platform/ui/ImageView.h"

namespace platform {

std::shared_ptr<ImageView> ImageView::create(Rect frame, std::shared_ptr<const Image> image)
{
    return std::shared_ptr<ImageView>(new ImageView(frame, std::move(image)));
}

ImageView::ImageView(Rect frame, std::shared_ptr<const Image> image)
    : View(frame)
    , m_image(std::move(image))
{
    setOpaque(false);
}

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    // Pointers are compared, not pixels: setting the same shared image again skips didChange,
    // while a distinct image with equal pixels still triggers it.
    if (image == m_image)
        return;
    m_image = std::move(image);
    didChange();
}

void ImageView::setRotation(double radians)
{
    // Rotations are compared exactly, so 0 and 2π count as different and a switch between them
    // calls didChange.
    if (radians == m_rotation)
        return;
    m_rotation = radians;
    didChange();
}

} // namespace platform
