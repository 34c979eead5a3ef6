/*
 * Turns a LoxoIPCError into its English description and into the LogError record that the log
 * calls take.
 */
#include "Loxo/LoxoIPCError.h"

QString localizedDescription(LoxoIPCError error) {
    switch (error) {
        case LoxoIPCError::invalidIPCObject:
            return QStringLiteral("IPC client is invalid.");
    }
    return {};
}

LogError logError(LoxoIPCError error) {
    return LogError{localizedDescription(error), qint64(error), QStringLiteral("LoxoIPCError"), {}};
}
