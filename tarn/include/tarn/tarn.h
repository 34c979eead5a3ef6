// The whole runtime: tasks, the runtime, signals, owned sockets and framed sockets.
#pragma once

#include "tarn/ipc_listener.h"
#include "tarn/ipc_socket.h"
#include "tarn/result.h"
#include "tarn/runtime.h"
#include "tarn/select.h"
#include "tarn/signal.h"
#include "tarn/sys_sock.h"
#include "tarn/task.h"
#include "tarn/waker.h"
