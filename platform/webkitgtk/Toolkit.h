// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace platform {

// Initialises GTK for the windowed application (before any engine, window or
// GLibMainLoop is made), taking GTK's own options out of the arguments.
// Returns false when there is no display to open.
bool initializeToolkit(int* argc, char*** argv);

// Calls `onSignal` with the signal's number on the main context (a turn of
// the GLib main loop) each time SIGINT or SIGTERM arrives.
void watchTerminationSignals(std::function<void(int)> onSignal);

} // namespace platform
