#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>

// An HTTPS server on 127.0.0.1 with the test certificate, answering every request with
// one configured status and body. Runs on the test's event loop.
class LoopbackHttpsServer {
  public:
    LoopbackHttpsServer() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate());
        QFile keyFile(QStringLiteral(TESSALY_TEST_DATA "/loopback-key.pem"));
        keyFile.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
        });
        server_.listen(QHostAddress::LocalHost);
    }

    // The certificate the client must trust.
    static QSslCertificate certificate() {
        return QSslCertificate::fromPath(QStringLiteral(TESSALY_TEST_DATA "/loopback-cert.pem"))
            .value(0);
    }
    // Makes every later TLS connection of this process trust the test certificate.
    static void trustCertificate() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(certificate());
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    QString hostAndPort() const { return QStringLiteral("localhost:%1").arg(server_.serverPort()); }
    void answer(int status, QByteArray body) {
        status_ = status;
        body_ = std::move(body);
    }
    // The request lines received so far ("GET /path HTTP/1.1").
    const QStringList& requests() const { return requests_; }

  private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n")) return;
            requests_ << QString::fromLatin1(buffer->left(buffer->indexOf("\r\n")));
            socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                          " Status\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                          QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                          body_);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer server_;
    int status_ = 200;
    QByteArray body_;
    QStringList requests_;
};
