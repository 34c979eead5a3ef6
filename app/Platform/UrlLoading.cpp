/*
 * sendWithSizeLimit attaches a LimitedBody child to each reply. That child takes in the body on
 * readyRead and aborts the reply once the body, or its announced Content-Length, passes the limit.
 * readAnswer finds the same child by its object name, takes in what is left and turns the reply
 * into an HttpAnswer. sendSynchronously runs both on a private access manager and event loop on
 * the calling thread.
 */
#include "Platform/UrlLoading.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

#include <memory>
#include <utility>

namespace {

// What the network layer may hold for a reply before it is read: it stops receiving until
// the body taker has made room.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// Errors that Qt raises for an HTTP answer it received whole: the status tells the rest.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Relies on the order of QNetworkReply::NetworkError, where the content and server codes form
    // contiguous ranges; a reply with one of these still carries a status and a body worth
    // reporting.
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

// Takes a reply's body in as it arrives and aborts the reply past the limit. A child of
// the reply, so it goes with it.
class LimitedBody final : public QObject {
  public:
    LimitedBody(QNetworkReply& reply, qint64 limit) : QObject(&reply), limit_(limit) {
        setObjectName(QStringLiteral("limitedBody"));
        reply.setReadBufferSize(kReadBufferBytes);
        connect(&reply, &QNetworkReply::metaDataChanged, this, [this, &reply] {
            const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
            // Stops before any body arrives when the server announces too large a length; a
            // missing or unparsable header leaves the check to take().
            if (announced.isValid() && announced.toLongLong() > limit_) stop(reply);
        });
        connect(&reply, &QIODevice::readyRead, this, [this, &reply] { take(reply); });
    }

    void take(QNetworkReply& reply) {
        while (!tooLarge_ && reply.bytesAvailable() > 0) {
            // Checked before reading, so the body never grows past the limit: with a limit of 100,
            // 80 bytes held and 30 available, 110 > 100 stops, while exactly 100 is kept.
            if (body_.size() + reply.bytesAvailable() > limit_) {
                stop(reply);
                return;
            }
            body_ += reply.read(reply.bytesAvailable());
        }
    }

    bool tooLarge() const { return tooLarge_; }
    qint64 limit() const { return limit_; }
    QByteArray takeBody() { return std::exchange(body_, {}); }

  private:
    // Clears what was taken, so a too-large answer never hands out a partial body; aborting makes
    // the reply finish.
    void stop(QNetworkReply& reply) {
        tooLarge_ = true;
        body_.clear();
        if (reply.isRunning()) reply.abort();
    }

    qint64 limit_;
    bool tooLarge_ = false;
    QByteArray body_;
};

LimitedBody* limitedBodyOf(QNetworkReply& reply) {
    return reply.findChild<LimitedBody*>(QStringLiteral("limitedBody"), Qt::FindDirectChildrenOnly);
}

}  // namespace

QNetworkReply* sendWithSizeLimit(QNetworkAccessManager& access, const QNetworkRequest& request,
                                 const QByteArray& verb, const QByteArray& body,
                                 qint64 maxBodyBytes) {
    // A plain GET goes through get(); any other verb, or a GET with a body, goes through
    // sendCustomRequest.
    QNetworkReply* reply = verb == "GET" && body.isEmpty()
                               ? access.get(request)
                               : access.sendCustomRequest(request, verb, body);
    new LimitedBody(*reply, maxBodyBytes);
    return reply;
}

HttpAnswer readAnswer(QNetworkReply& reply) {
    HttpAnswer answer;
    LimitedBody* body = limitedBodyOf(reply);
    Q_ASSERT(body);  // every request is sent with a size limit
    if (!body) {
        answer.error = QNetworkReply::OperationCanceledError;
        answer.errorText = QStringLiteral("The request was sent without a size limit.");
        return answer;
    }
    // Takes in bytes that arrived after the last readyRead, which may also push the body past the
    // limit.
    body->take(reply);
    if (body->tooLarge()) {
        answer.error = QNetworkReply::OperationCanceledError;
        answer.errorText = QStringLiteral("The answer is larger than %1 bytes.").arg(body->limit());
        answer.tooLarge = true;
        return answer;
    }
    answer.error = reply.error();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error with a status is still an answer, so its body is kept; any other failure keeps
    // only Qt's error text.
    if (status.isValid() &&
        (answer.error == QNetworkReply::NoError || isHttpStatusError(answer.error))) {
        answer.status = status.toInt();
        answer.body = body->takeBody();
    } else {
        answer.errorText = reply.errorString();
    }
    return answer;
}

HttpAnswer sendSynchronously(const QNetworkRequest& request, const QByteArray& verb,
                             const QByteArray& body, qint64 maxBodyBytes) {
    QNetworkAccessManager access;
    QEventLoop loop;
    const std::unique_ptr<QNetworkReply> reply(
        sendWithSizeLimit(access, request, verb, body, maxBodyBytes));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Waits only when the reply has not finished yet, since a finished signal already sent would
    // never quit the loop.
    if (!reply->isFinished()) loop.exec();
    return readAnswer(*reply);
}
