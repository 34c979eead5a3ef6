/*
 * Talks to the help desk for the Feedback tab: it checks the form, builds each HTTPS address from
 * the configured host, and runs a submission as a chain of blocking requests. submitFeedback sets
 * the busy flag and the Basic credential that every later request of the submission reads. It
 * then, when asked, uploads the logs one by one, taking the upload token from each answer, and
 * finally posts the ticket JSON carrying those tokens. Both kinds of request are set up by
 * makeRequest, and their answers are parsed by readJson, which logs a body that is not JSON.
 */
#include "Settings/TabViews/Feedback/FeedbackViewModel.h"

#include "Common/Logging/Log.h"
#include "Common/Logging/LogText.h"
#include "Platform/Configuration.h"
#include "Platform/FileTail.h"
#include "Platform/UrlLoading.h"

#include <QNetworkRequest>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace {

// Turns a request that got no answer into a log entry: the loader's error text and numeric code
// under the URL-loading domain.
LogError transportError(const HttpAnswer& answer) {
    return {answer.errorText, qint64(answer.error), LogError::kUrlLoadingDomain, {}};
}

// The answer's body as JSON of any kind (a bare value too); none, logged, when it is not.
std::optional<nlohmann::json> readJson(
    const QByteArray& body, const std::source_location& where = std::source_location::current()) {
    // Parses the whole body. A bare string or number counts as JSON too, so callers check the
    // shape they need themselves. `where` defaults at the call site, so the log points at the
    // caller rather than here.
    try {
        return nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::parse_error& error) {
        Log::error(
            LogError{
                QString::fromUtf8(error.what()), error.id, QStringLiteral("JSONSerialization"), {}},
            std::nullopt, where);
        return std::nullopt;
    }
}

// Both requests are set up here. Qt aborts the transfer once no data has moved for `timeout`,
// which is 60 s by default.
QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    // The credential must not travel to any other host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // The authorised exchange neither reads from nor writes to the network cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

}  // namespace

// Only the host, the token and the log folder come from the configuration; the timeout, the
// application log location and the daemon log limit keep their defaults.
HelpDeskEndpoint HelpDeskEndpoint::fromConfiguration() {
    HelpDeskEndpoint endpoint;
    endpoint.host = Configuration::value(ConfigurationKeys::helpDeskHost);
    endpoint.apiToken = Configuration::value(ConfigurationKeys::helpDeskApiToken);
    endpoint.daemonLogDirectory = Configuration::value(ConfigurationKeys::daemonLogDirectory);
    return endpoint;
}

FeedbackViewModel::FeedbackViewModel(HelpDeskEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

bool FeedbackViewModel::isValidEmail(const QString& text) {
    // One address from the first character to the last: a local part of the characters an
    // address allows, "@", and a domain of dot-separated labels ending in a name of letters.
    static const QRegularExpression address(
        QStringLiteral(R"(\A[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
                       R"(@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}\z)"));
    return !text.isEmpty() && address.match(text).hasMatch();
}

std::optional<QString> FeedbackViewModel::validationFailure(const QString& email,
                                                            const QString& subject,
                                                            const QString& body) {
    // Stops at the first fault, so a bad address together with an empty subject returns only the
    // address key.
    if (!isValidEmail(email)) return QStringLiteral("feedback-email-validation");
    if (subject.isEmpty()) return QStringLiteral("feedback-subject-validation");
    if (body.isEmpty()) return QStringLiteral("feedback-body-validation");
    return std::nullopt;
}

QUrl FeedbackViewModel::endpointUrl(const QString& path, const QString& query) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(endpoint_.host, QUrl::StrictMode);
    url.setPath(path);
    if (!query.isEmpty()) url.setQuery(query);
    // A user name or anything but a host and port would send the request elsewhere.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != path)
        return {};
    return url;
}

QUrl FeedbackViewModel::helpCenterURL() const {
    // Empty when the host is unusable; the controller then opens nothing.
    return endpointUrl(QStringLiteral("/hc"));
}

bool FeedbackViewModel::submitFeedback(const QString& email, const QString& subject,
                                       const QString& body, bool shareDebugInfo) {
    // The flag stays set for the whole blocking exchange, so a view that comes back to the tab
    // meanwhile shows the submission as still running.
    isSubmittingTicket_ = true;
    // The credential text is "<email>/token:<apiToken>", Base64-encoded for the Basic header of
    // each request of this submission. It is rebuilt on every send, so a changed address takes
    // effect at once.
    base64Auth_ = (email + QStringLiteral("/token:") + endpoint_.apiToken).toUtf8().toBase64();
    const QStringList tokens = shareDebugInfo ? uploadDebugFiles() : QStringList();
    // The ticket is sent even when the uploads failed and `tokens` is empty; it then carries no
    // logs.
    const bool created = createSupportTicket(tokens, email, subject, body);
    isSubmittingTicket_ = false;
    return created;
}

QStringList FeedbackViewModel::uploadDebugFiles() {
    // Flushes the logs first so the collected application log holds everything written up to now.
    Log::flushAll();
    const QString appLog = QString::fromLatin1(kAppLogName);
    const QString appToken = uploadLogFile(
        FileLogManager::collectLogs(FileLogManager::Source::app, endpoint_.appLog), appLog);
    // Without the application's log none of the others is tried, and the ticket goes without logs.
    if (appToken.isEmpty()) {
        Log::info(QStringLiteral("Failed uploading: ") + escapedLogText(appLog));
        return {};
    }
    QStringList tokens{appToken};
    for (const char* name : kExtraLogNames) {
        const QString fileName = QString::fromLatin1(name);
        // Whatever else lies there (a FIFO, a link to a device or to a private file) is not
        // read; a huge log is sent only in its newest part.
        const QByteArray bytes =
            readFileTail(endpoint_.daemonLogDirectory + u'/' + fileName, endpoint_.daemonLogLimit)
                .value_or(QByteArray());
        // The daemon may not have written this log, or not for us to read: go on without it.
        if (bytes.isEmpty()) {
            Log::info(QStringLiteral("Skipped unreadable or empty log file: ") +
                      escapedLogText(fileName));
            continue;
        }
        const QString token = uploadLogFile(bytes, fileName);
        // One failed upload discards the tokens gathered so far. Example: app log sent, service
        // log missing (skipped), preinstall log sent, postinstall upload failing → an empty list.
        if (token.isEmpty()) {
            Log::info(QStringLiteral("Failed uploading: ") + escapedLogText(fileName));
            return {};
        }
        tokens.append(token);
    }
    return tokens;
}

QString FeedbackViewModel::uploadLogFile(const QByteArray& bytes, const QString& fileName) {
    // The application log reaches here unchecked, so an empty one is caught here and makes no
    // request.
    if (bytes.isEmpty()) return {};
    const QUrl url =
        endpointUrl(QStringLiteral("/api/v2/uploads.json"), QStringLiteral("filename=") + fileName);
    if (url.isEmpty()) {
        Log::info(QStringLiteral("Error uploading log file: ") + escapedLogText(fileName));
        return {};
    }
    QNetworkRequest request = makeRequest(url, endpoint_.timeout);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/binary");
    request.setRawHeader("Authorization", "Basic " + base64Auth_);

    // The answer body is capped at kMaxAnswerBytes.
    const HttpAnswer answer = sendSynchronously(request, "POST", bytes, kMaxAnswerBytes);
    // No answer at all is logged as an error with the loader's code; an answer that did not
    // succeed is logged only as an info line naming the file.
    if (!answer.answered()) {
        Log::error(transportError(answer), std::nullopt);
        return {};
    }
    if (!answer.succeeded()) {
        Log::info(QStringLiteral("Error uploading log file: ") + escapedLogText(fileName));
        return {};
    }
    if (answer.body.isEmpty()) return {};
    const auto json = readJson(answer.body);
    // The expected shape is {"upload": {"token": "…"}}; any other shape, or a token that is not a
    // string, yields "".
    if (!json || !json->is_object()) return {};
    const auto upload = json->find("upload");
    if (upload == json->end() || !upload->is_object()) return {};
    const auto token = upload->find("token");
    if (token == upload->end() || !token->is_string()) return {};
    return QString::fromStdString(token->get<std::string>());
}

// ordered_json keeps keys in insertion order, so the ticket reads request → requester, subject,
// comment.
QByteArray FeedbackViewModel::ticketJson(const QStringList& uploadTokens, const QString& email,
                                         const QString& subject, const QString& body) {
    using Json = nlohmann::ordered_json;
    const std::string address = email.toStdString();
    Json comment{{"body", body.toStdString()}};
    // "uploads" is present only when there are tokens. Example: tokens a and b give "comment":
    // {"body": …, "uploads": ["a", "b"]}.
    if (!uploadTokens.isEmpty()) {
        Json tokens = Json::array();
        for (const QString& token : uploadTokens) tokens.push_back(token.toStdString());
        comment["uploads"] = std::move(tokens);
    }
    // The address serves as both the requester's name and their e-mail.
    const Json ticket{{"request",
                       {{"requester", {{"name", address}, {"email", address}}},
                        {"subject", subject.toStdString()},
                        {"comment", std::move(comment)}}}};
    // The dump indents by two spaces and keeps non-ASCII as UTF-8. It replaces invalid UTF-8
    // instead of throwing.
    return QByteArray::fromStdString(ticket.dump(2, ' ', false, Json::error_handler_t::replace));
}

bool FeedbackViewModel::createSupportTicket(const QStringList& uploadTokens, const QString& email,
                                            const QString& subject, const QString& body) {
    const QUrl url = endpointUrl(QStringLiteral("/api/v2/requests.json"));
    if (url.isEmpty()) {
        Log::info(QStringLiteral("Error creating request."));
        return false;
    }
    QNetworkRequest request = makeRequest(url, endpoint_.timeout);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Basic " + base64Auth_);
    request.setRawHeader("Accept", "application/json");

    // Uses the same credential as the uploads; a failure is not retried.
    const HttpAnswer answer = sendSynchronously(
        request, "POST", ticketJson(uploadTokens, email, subject, body), kMaxAnswerBytes);
    if (!answer.answered()) {
        Log::error(transportError(answer), std::nullopt);
        return false;
    }
    if (!answer.succeeded()) {
        Log::info(QStringLiteral("Error creating request."));
        return false;
    }
    // Counts as created only when the status succeeded and the body is non-empty and parses as any
    // JSON. What that JSON holds is not inspected.
    return !answer.body.isEmpty() && readJson(answer.body).has_value();
}
