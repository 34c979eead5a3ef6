#pragma once

#include <loxo/ipc_records.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

// The value of a request whose answer carries nothing but its status.
using NoValue = std::monostate;

// The completion of one request (or of the daemon-status handler). It travels through the
// client library as the context pointer and is shared: the library holds one reference
// until the callback that consumes it has run.
template <class T>
class CallbackWrapper {
  public:
    using Callback = std::function<void(IpcStatus, std::optional<T>)>;

    explicit CallbackWrapper(Callback callback) : callback(std::move(callback)) {}

    const Callback callback;
};

// The references the client library holds to callback wrappers. Each crosses the flat
// interface as one context pointer and comes back through a trampoline. A reference the
// library never gives back (a request without answer, or the status handler) is released
// when this registry goes, which must be after the client handle has been disposed: from
// then on no callback of that client runs.
class LibraryReferences {
  public:
    LibraryReferences() = default;
    LibraryReferences(const LibraryReferences&) = delete;
    LibraryReferences& operator=(const LibraryReferences&) = delete;

    // A new reference to `wrapper`, as the context to hand to the library.
    template <class T>
    void* retain(std::shared_ptr<CallbackWrapper<T>> wrapper) {
        auto reference = std::make_unique<Reference>(Reference{this, std::move(wrapper)});
        void* context = reference.get();
        std::lock_guard lock(mutex_);
        references_.emplace(context, std::move(reference));
        return context;
    }

    // Takes the library's reference back (a one-shot callback consumes it); the wrapper
    // lives as long as the result.
    template <class T>
    static std::shared_ptr<CallbackWrapper<T>> release(void* context) {
        auto* reference = static_cast<Reference*>(context);
        LibraryReferences& owner = *reference->owner;
        std::lock_guard lock(owner.mutex_);
        const auto it = owner.references_.find(context);
        auto wrapper = std::static_pointer_cast<CallbackWrapper<T>>(it->second->wrapper);
        owner.references_.erase(it);
        return wrapper;
    }

    // An extra reference for the length of one call; the library keeps its own.
    template <class T>
    static std::shared_ptr<CallbackWrapper<T>> borrow(void* context) {
        auto* reference = static_cast<Reference*>(context);
        std::lock_guard lock(reference->owner->mutex_);
        return std::static_pointer_cast<CallbackWrapper<T>>(reference->wrapper);
    }

  private:
    struct Reference {
        LibraryReferences* owner;
        std::shared_ptr<void> wrapper;
    };

    std::mutex mutex_;
    std::unordered_map<void*, std::unique_ptr<Reference>> references_;
};
