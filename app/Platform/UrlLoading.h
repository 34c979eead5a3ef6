#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <optional>

class QNetworkAccessManager;

// URL loading in the shape the application's clients expect of it. Every answer has a size
// limit that fits its purpose: a server that answers without end must not take the
// application's memory with it.

// One finished exchange: the HTTP status and body when an HTTP answer came whole, else the
// transport error (no connection, TLS refused, timed out, cancelled, answer too large).
struct HttpAnswer {
    std::optional<int> status;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // The answer passed its size limit and was cut off.
    bool tooLarge = false;

    bool answered() const { return status.has_value(); }
    bool succeeded() const { return status && *status >= 200 && *status <= 299; }
};

// Starts a request whose answer may carry at most `maxBodyBytes` of body. The body is taken
// in as it arrives; once it passes the limit, or the answer announces a larger one, the
// reply is aborted and readAnswer() reports it as too large.
QNetworkReply* sendWithSizeLimit(QNetworkAccessManager& access, const QNetworkRequest& request,
                                 const QByteArray& verb, const QByteArray& body,
                                 qint64 maxBodyBytes);

// Reads a finished reply of sendWithSizeLimit(). An HTTP error status (4xx, 5xx) is an
// answer, not a failure.
HttpAnswer readAnswer(QNetworkReply& reply);

// Sends one request and waits for its answer on the calling thread, which may be any
// thread. The request's own transfer timeout bounds the wait while nothing arrives, the
// size limit while something does.
HttpAnswer sendSynchronously(const QNetworkRequest& request, const QByteArray& verb,
                             const QByteArray& body, qint64 maxBodyBytes);
