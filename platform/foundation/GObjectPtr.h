// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>
#include <utility>

namespace platform {

// Holds one reference to a GObject and drops it when it goes (header only:
// for the layers that use GLib's objects, libsoup's and the toolkit's). `adopt` takes
// a reference the caller already owns (a "new" function's result); `retain`
// adds one of its own.
template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
    ~GObjectPtr() { reset(); }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            g_object_unref(object);
    }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }
    T* m_object { nullptr };
};

} // namespace platform
