// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Keeps an observer registered while it lives; dropping it unregisters.
using Subscription = std::shared_ptr<void>;

// The observers of one kind of change of a model object. Main thread only.
// `notify` calls the live observers in registration order; an observer
// dropped during a notification (even by another observer) is not called
// after it was dropped, and one added during it is not called by it.
template <typename... Args> class ObserverList {
public:
    using Handler = std::function<void(Args...)>;

    [[nodiscard]] Subscription add(Handler handler)
    {
        auto entry = std::make_shared<Handler>(std::move(handler));
        std::erase_if(m_entries, [](const std::weak_ptr<Handler>& weak) { return weak.expired(); });
        m_entries.push_back(entry);
        return entry;
    }

    void notify(Args... args) const
    {
        auto entries = m_entries;
        for (const auto& weak : entries) {
            if (auto entry = weak.lock())
                (*entry)(args...);
        }
    }

    bool empty() const
    {
        return std::none_of(
            m_entries.begin(), m_entries.end(), [](const std::weak_ptr<Handler>& weak) { return !weak.expired(); });
    }

private:
    std::vector<std::weak_ptr<Handler>> m_entries;
};

} // namespace platform
