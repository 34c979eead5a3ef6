#include "Platform/UrlLoading.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>

namespace {

// Errors that Qt raises for an HTTP answer it received whole: the status tells the rest.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

}  // namespace

QNetworkAccessManager& sharedNetworkAccess() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

HttpAnswer readAnswer(QNetworkReply& reply) {
    HttpAnswer answer;
    answer.error = reply.error();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() &&
        (answer.error == QNetworkReply::NoError || isHttpStatusError(answer.error))) {
        answer.status = status.toInt();
        answer.body = reply.readAll();
    } else {
        answer.errorText = reply.errorString();
    }
    return answer;
}

HttpAnswer sendSynchronously(const QNetworkRequest& request, const QByteArray& verb,
                             const QByteArray& body) {
    QNetworkAccessManager access;
    QEventLoop loop;
    QNetworkReply* reply = access.sendCustomRequest(request, verb, body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    HttpAnswer answer = readAnswer(*reply);
    delete reply;
    return answer;
}
