// SPDX-License-Identifier: MIT
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace platform {

// Shared by the center's list, its Observation and any post's snapshot, so a handler running in a
// post stays alive even after its Observation drops it.
struct NotificationCenter::Observation::Entry {
    std::string name;
    const void* sender { nullptr };
    Handler handler;
    // Set on removal; a post that took its snapshot earlier skips the entry.
    std::atomic<bool> removed { false };
};

NotificationCenter::Observation::Observation(std::weak_ptr<NotificationCenter*> center, std::shared_ptr<Entry> entry)
    : m_center(std::move(center))
    , m_entry(std::move(entry))
{
}

NotificationCenter::Observation::~Observation()
{
    reset();
}

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : m_center(std::move(other.m_center))
    , m_entry(std::move(other.m_entry))
{
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // Unregisters the entry this Observation held before taking over the other's.
        reset();
        m_center = std::move(other.m_center);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

// Marks the entry removed before erasing it so a post already holding it in its snapshot skips it;
// when the center is gone the weak lock fails and only the entry is dropped.
void NotificationCenter::Observation::reset()
{
    if (!m_entry)
        return;
    m_entry->removed.store(true);
    if (auto center = m_center.lock())
        (*center)->remove(m_entry);
    m_entry.reset();
    m_center.reset();
}

// Observations hold this pointer weakly; resetting it in the destructor is how they learn the
// center is gone.
NotificationCenter::NotificationCenter()
    : m_self(std::make_shared<NotificationCenter*>(this))
{
}

NotificationCenter::~NotificationCenter()
{
    // Observations that outlive the center find it gone and only drop their entry.
    m_self.reset();
    // Every entry is marked removed so a snapshot still held by a running post calls none of them.
    std::lock_guard lock(m_mutex);
    for (auto& entry : m_entries)
        entry->removed.store(true);
    m_entries.clear();
}

NotificationCenter::Observation NotificationCenter::observe(std::string name, const void* sender, Handler handler)
{
    auto entry = std::make_shared<Observation::Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    return Observation(m_self, std::move(entry));
}

void NotificationCenter::post(const std::string& name, const void* sender, std::any object)
{
    Notification notification { name, sender, std::move(object) };
    // Matches are copied under the lock, so entries observed during the handlers below are not in
    // this post's snapshot.
    std::vector<std::shared_ptr<Observation::Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto& entry : m_entries) {
            // An observer with a null sender matches any sender; a post with a null sender reaches
            // only those observers.
            if (entry->name == name && (!entry->sender || entry->sender == sender))
                matching.push_back(entry);
        }
    }
    // Called without the lock: handlers may observe, remove or post again.
    for (auto& entry : matching) {
        if (entry->removed.load())
            continue;
        // An empty handler is skipped rather than called.
        if (entry->handler)
            entry->handler(notification);
    }
}

void NotificationCenter::remove(const std::shared_ptr<Observation::Entry>& entry)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_entries, entry);
}

} // namespace platform
