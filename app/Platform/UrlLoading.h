#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <optional>

class QNetworkAccessManager;

// URL loading in the shape the application's clients expect of it.

// The network access of the main thread, made on first use and kept until the application
// object goes.
QNetworkAccessManager& sharedNetworkAccess();

// One finished exchange: the HTTP status and body when an HTTP answer came whole, else the
// transport error (no connection, TLS refused, timed out, cancelled).
struct HttpAnswer {
    std::optional<int> status;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;

    bool answered() const { return status.has_value(); }
    bool succeeded() const { return status && *status >= 200 && *status <= 299; }
};

// Reads a finished reply. An HTTP error status (4xx, 5xx) is an answer, not a failure.
HttpAnswer readAnswer(QNetworkReply& reply);

// Sends one request and waits for its answer on the calling thread, which may be any
// thread. The request's own transfer timeout bounds the wait.
HttpAnswer sendSynchronously(const QNetworkRequest& request, const QByteArray& verb,
                             const QByteArray& body = {});
