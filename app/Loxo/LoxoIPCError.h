#pragma once

#include "Common/Logging/Log.h"

#include <QString>

// The bridge's only error: no client could be created.
enum class LoxoIPCError {
    invalidIPCObject,
};

QString localizedDescription(LoxoIPCError error);

// The error as the log shows it.
LogError logError(LoxoIPCError error);
