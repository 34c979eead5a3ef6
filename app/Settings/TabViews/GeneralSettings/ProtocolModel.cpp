#include "Settings/TabViews/GeneralSettings/ProtocolModel.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Platform/Configuration.h"
#include "Platform/Dispatch.h"

#include <QProcess>
#include <QStringDecoder>
#include <QUuid>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

// A killed tool ends at once; this only bounds the wait should the system be slow.
constexpr std::chrono::milliseconds kReapTimeLimit{5000};

}  // namespace

std::optional<DNSServiceType> parseDnsCheckOutput(QByteArrayView output) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError()) text.clear();
    const auto trimmed = [](QChar c) {
        return c == u'"' || c == u'\n' || c == u'\r' || c == QChar(0x0B) || c == QChar(0x0C) ||
               c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    qsizetype begin = 0, end = text.size();
    while (begin < end && trimmed(text[begin])) ++begin;
    while (end > begin && trimmed(text[end - 1])) --end;
    return dnsServiceTypeFromRawValue(text.sliced(begin, end - begin));
}

QStringList ProtocolModel::toolArguments(const QString& zone) {
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() +
                         QStringLiteral(".check.") + zone;
    return {QStringLiteral("+short"), QStringLiteral("-t"), QStringLiteral("txt"), name};
}

std::optional<DNSServiceType> ProtocolModel::runCheck(const QString& program,
                                                      const QStringList& arguments,
                                                      std::chrono::milliseconds timeLimit) {
    QProcess tool;
    tool.setProgram(program);
    tool.setArguments(arguments);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardInputFile(QProcess::nullDevice());
    // The tool leads a process group of its own, so that whatever it starts can be ended
    // with it.
    tool.setChildProcessModifier([] { ::setpgid(0, 0); });
    tool.start(QIODevice::ReadOnly);
    if (!tool.waitForStarted()) {
        Log::info(QStringLiteral("The DNS check could not start %1.").arg(escapedLogText(program)));
        return std::nullopt;
    }
    if (!tool.waitForFinished(int(timeLimit.count()))) {
        Log::info(QStringLiteral("The DNS check did not finish in time."));
        // The tool is not reaped yet, so its group's number is still its own. (Never 0:
        // kill(0) would end our own group.)
        if (const qint64 pid = tool.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
        tool.kill();
        tool.waitForFinished(int(kReapTimeLimit.count()));
        return std::nullopt;
    }
    return parseDnsCheckOutput(tool.readAllStandardOutput());
}

void ProtocolModel::fetch(Completion completion) {
    isLoading_ = true;
    QString program = Configuration::value(ConfigurationKeys::digTool);
    if (program.isEmpty()) program = QString::fromUtf8(ConfigurationKeys::digTool.defaultValue);
    const QStringList arguments =
        toolArguments(Configuration::value(ConfigurationKeys::resolverCheckZone));
    DispatchQueue::global().async([model = weak_from_this(), program, arguments, limit = timeLimit_,
                                   completion = std::move(completion)] {
        const auto answer = runCheck(program, arguments, limit);
        // The result is stored on the main queue, where the tab reads it.
        DispatchQueue::main().async([model, answer, completion] {
            if (const auto self = model.lock()) {
                self->dnsServiceType_ = answer;
                self->isLoading_ = false;
            }
            completion();
        });
    });
}
