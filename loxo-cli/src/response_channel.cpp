/*
 * A counting channel: send adds one message, close marks it closed, and recv blocks until either
 * happens and takes one message.
 */
#include "response_channel.hpp"

namespace loxo_cli {

void ResponseChannel::send() {
    {
        std::lock_guard lock(mutex_);
        ++messages_;
    }
    wake_.notify_one();
}

void ResponseChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
}

bool ResponseChannel::recv() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return messages_ > 0 || closed_; });
    // Pending messages win over close; recv reports false only once closed with none left.
    if (messages_ == 0) return false;
    --messages_;
    return true;
}

}  // namespace loxo_cli
