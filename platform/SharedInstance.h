#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace pimo::platform {

// The one instance of T that the application's object graph built, for the callers that reach a
// service as T::shared(). The graph installs each such service by holding a SharedInstance of it,
// from right after the service is built until just before it goes; one graph at a time. Asking
// while none is installed is a programming error: the process stops with a message naming T.
// Safe to use from any thread.
template <class T>
class SharedInstance {
public:
    explicit SharedInstance(T& instance) : instance_(instance) { slot().store(&instance); }
    ~SharedInstance() {
        T* installed = &instance_;
        slot().compare_exchange_strong(installed, nullptr);
    }
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    static T& get() {
        if (T* installed = slot().load()) return *installed;
        std::fprintf(stderr, "no shared instance of %s is installed: build the application's services first\n",
                     typeid(T).name());
        std::abort();
    }

private:
    static std::atomic<T*>& slot() {
        static std::atomic<T*> installed{nullptr};
        return installed;
    }

    T& instance_;
};

}  // namespace pimo::platform
