// A one-shot event: set once, waited on with an optional time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace obdcore {

class OneShotEvent {
public:
    // Notifies under the lock: a waiter that wakes may destroy the event at
    // once, so set() must not touch it after the lock is released.
    void set() {
        std::lock_guard lk(_m);
        _set = true;
        _cv.notify_all();
    }
    bool is_set() const {
        std::lock_guard lk(_m);
        return _set;
    }
    // True when the event was set within `seconds`.
    bool wait_for(double seconds) {
        std::unique_lock lk(_m);
        return _cv.wait_for(lk, std::chrono::duration<double>(seconds), [this] { return _set; });
    }

private:
    mutable std::mutex _m;
    std::condition_variable _cv;
    bool _set = false;
};

}  // namespace obdcore
