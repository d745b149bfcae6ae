// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <memory>

namespace trellis {

// What the desktop shows in the application's window from the moment the
// application starts until its own views exist, as a phone shows an app's
// launch image while the app starts: the bundle's launch image as the
// launch-screen overlay shows it on this screen (the same name, size and
// turn), over the whole window, on a white view. None when the bundle has no
// launch image.
std::shared_ptr<platform::View> makeLaunchImageView(const platform::Bundle& bundle, const platform::Screen& screen);

} // namespace trellis
