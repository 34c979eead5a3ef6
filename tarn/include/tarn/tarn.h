// The whole runtime: tasks, the runtime, signals, owned sockets, framed sockets,
// timers, signal sources and the main queue.
#pragma once

#include "tarn/ipc_listener.h"
#include "tarn/ipc_socket.h"
#include "tarn/main_queue.h"
#include "tarn/result.h"
#include "tarn/runtime.h"
#include "tarn/select.h"
#include "tarn/signal.h"
#include "tarn/signal_source.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"
#include "tarn/timer.h"
#include "tarn/waker.h"
