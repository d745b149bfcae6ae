// SPDX-License-Identifier: MIT
#include "LaunchImageView.h"

#include "platform/ui/ImageView.h"
#include "plugins/screen/TRLSplashScreen.h"

namespace trellis {

std::shared_ptr<platform::View> makeLaunchImageView(const platform::Bundle& bundle, const platform::Screen& screen)
{
    const int orientation = screen.interfaceOrientation();
    // The overlay's host answers its own supported orientations, which only
    // a large phone's or a pad's image names depend on; the desktop's
    // screen is neither.
    const std::string name = TRLSplashScreen::imageName(bundle.objectForInfoDictionaryKey("UILaunchImageFile"),
        orientation, 0, TRLSplashScreen::deviceFor(screen));
    auto image = platform::Image::named(bundle, name, screen.scale());
    if (!image)
        return nullptr;
    const platform::Rect bounds = screen.interfaceBounds();
    auto root = platform::View::create(bounds);
    root->setBackgroundColor(platform::Color::white());
    auto placement = TRLSplashScreen::placeImage(
        image->size(), screen, bounds, platform::isLandscapeOrientation(orientation));
    auto imageView = platform::ImageView::create(placement.frame, std::move(image));
    imageView->setRotation(placement.rotation);
    root->addSubview(imageView);
    return root;
}

} // namespace trellis
