#pragma once

#include "Settings/TabViews/GeneralSettings/DiagnosticModel.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

// The service's trace page: key=value lines that the service's edge answers with facts
// about the request ("colo" the serving data centre, "ip" the public address, "loxo" the
// tunnel state).
using TraceData = std::map<QString, QString>;

// Reads a trace page. Lines are split at every newline character and each line at every
// "="; a line with at least one "=" maps its first part to its last, a later line wins
// over an earlier one with the same key, other lines are skipped. None when the body is
// not UTF-8.
std::optional<TraceData> parseTracePage(QByteArrayView body);

// Fetches the trace page over HTTPS from the configured host ("Service/traceHost"),
// bypassing every cache, with a 5-second timeout, on a background queue. A page larger
// than kMaxPageBytes is a failed request.
class TraceModel final : public DiagnosticModelProtocol,
                         public std::enable_shared_from_this<TraceModel> {
  public:
    static constexpr std::chrono::milliseconds kTimeout{5000};
    static constexpr char kPath[] = "/edge/trace";
    // The page is a dozen short lines.
    static constexpr qint64 kMaxPageBytes = 64 * 1024;

    static std::shared_ptr<TraceModel> create() {
        return std::shared_ptr<TraceModel>(new TraceModel);
    }

    bool isLoading() const override { return isLoading_; }
    // The last page read; a failed request keeps the one before.
    const std::optional<TraceData>& data() const { return data_; }
    // Value under `key`, "" when there is no page or no such key.
    QString value(const QString& key) const;

    void fetch(Completion completion) override;

  private:
    TraceModel() = default;

    bool isLoading_ = false;
    std::optional<TraceData> data_;
};
