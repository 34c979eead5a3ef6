#include "Platform/SystemLog.h"

#include "BuildInfo.h"

#include <systemd/sd-journal.h>

namespace systemlog {

void write(Priority priority, const QString& message, const QString& codeFile, qint64 codeLine,
           const QString& codeFunction) {
    const QByteArray text = message.toUtf8();
    const QByteArray file = codeFile.toUtf8();
    const QByteArray function = codeFunction.toUtf8();
    // Fields are passed as "%s" arguments so that text from the message is never a format.
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", static_cast<int>(priority),
                    "CODE_FILE=%s", file.constData(), "CODE_LINE=%lld",
                    static_cast<long long>(codeLine), "CODE_FUNC=%s", function.constData(),
                    "SYSLOG_IDENTIFIER=%s", build_info::kExecutableName, nullptr);
}

}  // namespace systemlog
