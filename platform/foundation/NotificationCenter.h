// SPDX-License-Identifier: MIT
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A notification: a name, the identity of its sender (nullptr: none) and an
// object of any type (a web view's shared_ptr, a Url, a text...).
struct Notification {
    std::string name;
    const void* sender { nullptr };
    std::any object;
};

// Names of the application's life-cycle notifications.
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kCurrentLocaleDidChangeNotification = "CurrentLocaleDidChangeNotification";

// Synchronous notification center. `post` calls the matching observers on the
// posting thread, in registration order, before it returns. An observer
// removed during a post (its Observation destroyed, even by another
// observer) is not called after its removal. Observers added during a post
// are not called by that post.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Unregisters in its destructor. Movable, not copyable.
    class Observation {
    public:
        Observation() = default;
        ~Observation();
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

        void reset();
        explicit operator bool() const { return static_cast<bool>(m_entry); }

    private:
        friend class NotificationCenter;
        struct Entry;
        Observation(std::weak_ptr<NotificationCenter*> center, std::shared_ptr<Entry> entry);
        std::weak_ptr<NotificationCenter*> m_center;
        std::shared_ptr<Entry> m_entry;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `sender` nullptr observes every sender.
    [[nodiscard]] Observation observe(std::string name, const void* sender, Handler handler);
    void post(const std::string& name, const void* sender = nullptr, std::any object = {});

private:
    void remove(const std::shared_ptr<Observation::Entry>& entry);

    std::shared_ptr<NotificationCenter*> m_self;  // observations hold it weakly
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observation::Entry>> m_entries;
};

}  // namespace platform
