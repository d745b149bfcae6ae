// SPDX-License-Identifier: MIT
#pragma once

#include "RunOptions.h"

namespace platform {
class DesktopInstance;
}

namespace trellis {

// Runs the application of `options` until it ends; answers the exit status.
// `windowed` runs it in a window (the toolkit is initialised); `instance`,
// if any, receives the URLs and activations of the app's later launches.
int runApplication(const RunOptions& options, bool windowed, platform::DesktopInstance* instance);

} // namespace trellis
