// Where a module keeps the link to a neighbour it calls: the link a neighbour (or a test)
// installed, else a built-in fallback. Installing is atomic, so a worker that calls through
// the link never sees a half-set pointer.
#pragma once

#include <atomic>

namespace qor {

template <typename T> struct LinkSlot
{
    T fallback;
    std::atomic<T *> installed{nullptr};

    T &Get()
    {
        T *link = installed.load();
        return link ? *link : fallback;
    }
    // nullptr restores the fallback; returns the previous installed link or nullptr.
    T *Set(T *link) { return installed.exchange(link); }
};

} // namespace qor
