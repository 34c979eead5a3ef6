#pragma once

#include <functional>

// Base of the view models: a view model calls its update callable when what it shows has
// changed, and the view refreshes. Main thread only.
class ViewModel {
  public:
    using UpdateCallable = std::function<void()>;

    virtual ~ViewModel() = default;

    // Replaces the callable set before; none at creation.
    void setOnUpdate(UpdateCallable onUpdate) { onUpdate_ = std::move(onUpdate); }
    const UpdateCallable& onUpdate() const { return onUpdate_; }

  protected:
    // Runs the update callable, when one is set.
    void notifyUpdate() const {
        if (onUpdate_) onUpdate_();
    }

  private:
    UpdateCallable onUpdate_;
};
