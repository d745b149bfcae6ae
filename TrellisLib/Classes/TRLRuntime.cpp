// SPDX-License-Identifier: MIT
#include "TRLRuntime.h"

#include "TRLTimer.h"

namespace trellis {

// m_platform is declared first, so the members below that are built from it find it already set.
TRLRuntime::TRLRuntime(platform::Platform& platform)
    : m_platform(platform)
    , m_timer(std::make_unique<TRLTimer>(platform.clock, platform.log))
{
}

TRLRuntime::~TRLRuntime() = default;

} // namespace trellis
