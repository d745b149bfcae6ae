// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace trellis::bench {

// The middle value (the mean of the two middle ones for an even count);
// `none` when there are no values.
inline double median(std::vector<double> values, double none)
{
    if (values.empty())
        return none;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace trellis::bench
