// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

// Initialises GTK for the windowed application (before any engine, window or
// GLibMainLoop is made), taking GTK's own options out of the arguments.
// Returns false when there is no display to open.
bool initializeToolkit(int* argc, char*** argv);

}  // namespace platform
