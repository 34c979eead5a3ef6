#pragma once

#include "Common/Model/DNSServiceType.h"
#include "Settings/TabViews/GeneralSettings/DiagnosticModel.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// The answer of the DNS check as the resolver tool prints it: the output with double
// quotes and newlines trimmed from both ends must be exactly "vq", "doh" or "dot".
std::optional<DNSServiceType> parseDnsCheckOutput(QByteArrayView output);

// Asks the system's resolver for a TXT record under a name never asked before below the
// service's resolver-check zone ("Service/resolverCheckZone"); the service's resolver
// answers with the transport that carried the query. The check runs the resolver tool
// ("Tools/dig", default /usr/bin/dig) on a background queue as a child process with an
// argument list, and ends it, with every process it started, when it has not finished within
// the time limit.
class ProtocolModel final : public DiagnosticModelProtocol,
                            public std::enable_shared_from_this<ProtocolModel> {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

    static std::shared_ptr<ProtocolModel> create(
        std::chrono::milliseconds timeLimit = kDefaultTimeLimit) {
        return std::shared_ptr<ProtocolModel>(new ProtocolModel(timeLimit));
    }

    bool isLoading() const override { return isLoading_; }
    const std::optional<DNSServiceType>& dnsServiceType() const { return dnsServiceType_; }

    void fetch(Completion completion) override;

    // The tool's arguments for one check: +short -t txt <fresh lower-case UUID>.check.<zone>.
    static QStringList toolArguments(const QString& zone);
    // Runs the tool and reads its answer; none when it cannot start, fails to finish in
    // time or answers anything else. Blocks the calling thread.
    static std::optional<DNSServiceType> runCheck(const QString& program,
                                                  const QStringList& arguments,
                                                  std::chrono::milliseconds timeLimit);

  private:
    explicit ProtocolModel(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

    std::chrono::milliseconds timeLimit_;
    std::optional<DNSServiceType> dnsServiceType_;
    bool isLoading_ = false;
};
