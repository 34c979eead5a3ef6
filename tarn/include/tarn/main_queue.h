// The main queue: callables posted from any thread and run, in the order posted, on
// the thread of the runtime that serves it.
//
//   // on the runtime, once:  Tarn::register_main_queue();
//   MainQueue::post([] { ... });   // any thread
//
// There is one main queue per process. A runtime serves it once a task of it has
// called Tarn::register_main_queue(); callables posted before that wait for it. Each
// time the queue is signalled the runtime runs every callable queued by then, one
// after another, outside any task; callables posted meanwhile run on the next signal.
// With several runtimes serving it, each callable runs once, on one of them.
#pragma once

#include <functional>

#include "tarn/result.h"

namespace tarn {

class MainQueue {
  public:
    // Queues `job` and signals the queue; any thread. Fails with the error of making
    // the queue's eventfd (on first use; the job is dropped) or of signalling it (the
    // job stays queued and runs with the next signal).
    static Result<void> post(std::function<void()> job);
};

}  // namespace tarn
