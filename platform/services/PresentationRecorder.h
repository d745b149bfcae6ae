// SPDX-License-Identifier: MIT
#pragma once

#include <utility>
#include <vector>

namespace platform {

// What the test doubles of presented sheets and composers share: each
// presentation's request and completion, kept for the test to finish, or a
// refusal when the test asks for one.
template <typename Request, typename Completion> struct PresentationRecorder {
    bool refusePresentation { false };
    std::vector<Request> requests;
    std::vector<Completion> completions;

    bool record(Request request, Completion completion)
    {
        if (refusePresentation)
            return false;
        requests.push_back(std::move(request));
        completions.push_back(std::move(completion));
        return true;
    }
};

} // namespace platform
