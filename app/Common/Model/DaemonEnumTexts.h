#pragma once

#include <loxo/ipc_records.h>

#include <QString>

// The application's English texts of the daemon's enumerations, as its log lines show
// them. Values outside an enumeration's range get its "Unrecognized ...!" text.

QString describeDaemonStatus(DaemonStatus value);
QString describeIpcStatus(IpcStatus value);
QString describeOperationMode(OperationMode value);
QString describeLoxoAccountType(LoxoAccountType value);
