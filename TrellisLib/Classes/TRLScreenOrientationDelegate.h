// SPDX-License-Identifier: MIT
#pragma once

namespace trellis {

// Orientation numbers: 1 portrait, 2 portrait upside down, 3 landscape right,
// 4 landscape left. An orientation mask has the bit 1 shifted left by each
// number (all four: 30).
inline constexpr int kTRLOrientationPortrait = 1;
inline constexpr int kTRLOrientationPortraitUpsideDown = 2;
inline constexpr int kTRLOrientationLandscapeRight = 3;
inline constexpr int kTRLOrientationLandscapeLeft = 4;

inline constexpr unsigned TRLOrientationMaskBit(int orientation)
{
    return 1u << orientation;
}

// The three orientation questions, answered by the host view controller for
// the windows that follow it (the launch-screen overlay, the in-app browser
// window). Main thread.
class TRLScreenOrientationDelegate {
public:
    virtual ~TRLScreenOrientationDelegate() = default;

    // The orientations to rotate to, as a mask.
    virtual unsigned supportedInterfaceOrientations() = 0;
    // Whether to rotate to one orientation number.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) = 0;
    virtual bool shouldAutorotate() = 0;
};

} // namespace trellis
