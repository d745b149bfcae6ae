// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <set>

namespace trellis {

// Hands out controller ids: random positive 63-bit numbers, unique among the
// hosts alive at one time (an id is free again once released). Any thread.
class TRLControllerIds {
public:
    TRLControllerIds();

    std::int64_t acquire();
    void release(std::int64_t id);
    bool isLive(std::int64_t id) const;

private:
    mutable std::mutex m_mutex;
    std::mt19937_64 m_random;
    std::set<std::int64_t> m_live;
};

} // namespace trellis
