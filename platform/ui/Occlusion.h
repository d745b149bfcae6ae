// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

class View;

// Whether `view` is wholly hidden, in the tree under `root`, behind one view
// drawn above it that hides everything under it: shown (it and its
// superviews not hidden, all fully opaque), and painting every point of its
// frame (an opaque background colour, or an opaque image turned by a
// multiple of a quarter turn). Frames count as far as every superview's
// frame reaches. A view outside the tree is not hidden.
bool isHiddenBehindOpaqueView(const View& root, const View& view);

} // namespace platform
