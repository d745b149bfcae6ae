// SPDX-License-Identifier: MIT
#include "TRLControllerIds.h"

namespace trellis {

TRLControllerIds::TRLControllerIds()
{
    // Four draws from the device, mixed through a seed_seq, seed the 64-bit generator.
    std::random_device device;
    std::seed_seq seed { device(), device(), device(), device() };
    m_random.seed(seed);
}

std::int64_t TRLControllerIds::acquire()
{
    std::lock_guard lock(m_mutex);
    for (;;) {
        // Shifting right by one clears the top bit, so the cast is never negative. Zero and ids
        // already live are rejected, and the loop draws again.
        auto id = static_cast<std::int64_t>(m_random() >> 1);
        if (id > 0 && m_live.insert(id).second)
            return id;
    }
}

void TRLControllerIds::release(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    m_live.erase(id);
}

bool TRLControllerIds::isLive(std::int64_t id) const
{
    std::lock_guard lock(m_mutex);
    return m_live.count(id) != 0;
}

} // namespace trellis
