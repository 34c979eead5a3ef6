#pragma once

#include "Common/Logging/FileLogManager.h"
#include "MainView/ViewModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Where support tickets go and what travels with them.
struct HelpDeskEndpoint {
    // Host name of the help desk (with ":port" when not 443); "HelpDesk/host".
    QString host;
    // The deployment's help-desk API token, a secret: never logged or shown;
    // "HelpDesk/apiToken".
    QString apiToken;
    // Folder of the daemon's and installer's logs; "Logs/daemonDirectory".
    QString daemonLogDirectory;
    // Bound of each request.
    std::chrono::milliseconds timeout{60'000};
    // The application's own chunked log.
    FileLogManager::Location appLog = FileLogManager::standardLocation();
    // The most of each daemon or installer log that is sent: its newest part. As much as
    // the application's own log may send.
    qint64 daemonLogLimit = FileLogManager::kCollectLimit;

    static HelpDeskEndpoint fromConfiguration();
};

// The Feedback tab's help-desk client. It authorises as the user's e-mail address with the
// deployment's API token, uploads the debug logs one by one (each answered with an upload
// token) and creates the ticket with those tokens. Requests go over HTTPS only, follow no
// redirect to another host, and block the calling thread, which must not be the main
// thread; the form's check runs anywhere.
class FeedbackViewModel final : public ViewModel {
  public:
    static constexpr char kAppLogName[] = "app.log";
    // The daemon's and installer's logs, uploaded in this order after the application's.
    static constexpr std::array<const char*, 3> kExtraLogNames = {
        "vqloxo_service_log.txt", "preinstall.log", "postinstall.log"};
    // The help desk answers with a small JSON object; anything past this is not one.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    explicit FeedbackViewModel(HelpDeskEndpoint endpoint = HelpDeskEndpoint::fromConfiguration());

    // The localisation key of the first fault of the form, checked in this order: e-mail
    // address not valid, empty subject, empty description; none when the form can go.
    static std::optional<QString> validationFailure(const QString& email, const QString& subject,
                                                    const QString& body);
    // Exactly one e-mail address and nothing else, blanks included.
    static bool isValidEmail(const QString& text);

    // The help centre's address (the help desk's host, path "/hc").
    QUrl helpCenterURL() const;
    // True exactly while a submission runs; readable from any thread.
    bool isSubmittingTicket() const { return isSubmittingTicket_.load(); }

    // Sends the ticket, with the debug logs when `shareDebugInfo`; true when the help desk
    // created it. Blocks for the whole exchange.
    bool submitFeedback(const QString& email, const QString& subject, const QString& body,
                        bool shareDebugInfo);
    // The upload tokens of the application's log and of each readable extra log; empty as
    // soon as one upload fails. An extra log is read only when it is a regular file (not a
    // link), and only its newest `daemonLogLimit` bytes.
    QStringList uploadDebugFiles();
    // The upload token of the bytes, "" on any failure (no request without bytes).
    QString uploadLogFile(const QByteArray& bytes, const QString& fileName);
    bool createSupportTicket(const QStringList& uploadTokens, const QString& email,
                             const QString& subject, const QString& body);

    // The ticket as it is sent.
    static QByteArray ticketJson(const QStringList& uploadTokens, const QString& email,
                                 const QString& subject, const QString& body);

  private:
    // https://<host><path>?<query>, or an empty URL when the host is not a plain host.
    QUrl endpointUrl(const QString& path, const QString& query = {}) const;

    HelpDeskEndpoint endpoint_;
    std::atomic<bool> isSubmittingTicket_ = false;
    // Basic credential of the submission under way.
    QByteArray base64Auth_;
};
