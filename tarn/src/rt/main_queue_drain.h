// The runtime's side of the main queue.
#pragma once

#include "tarn/result.h"

namespace tarn::detail {

// The queue's eventfd, made on first use.
Result<int> main_queue_fd();
// Runs every callable queued so far, on the calling thread.
void run_main_queue() noexcept;

}  // namespace tarn::detail
