#include "LoopbackHttpsServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <stdexcept>

namespace {

struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// The test certificate (for 127.0.0.1 only) and its key, read once per process.
const TestIdentity& testIdentity() {
    // A static local is initialised once, even when several threads call; if the lambda throws,
    // the next call tries again.
    static const TestIdentity identity = [] {
        QFile keyFile(QStringLiteral(TESSALY_TEST_DATA "/loopback-key.pem"));
        // If the key file cannot be opened, it reads as empty and yields a null key, which the
        // check below turns into an exception.
        keyFile.open(QIODevice::ReadOnly);
        TestIdentity loaded{
            QSslCertificate::fromPath(QStringLiteral(TESSALY_TEST_DATA "/loopback-cert.pem"))
                .value(0),
            QSslKey(keyFile.readAll(), QSsl::Ec)};
        if (loaded.certificate.isNull() || loaded.key.isNull())
            throw std::runtime_error("cannot read the test certificate or its key");
        return loaded;
    }();
    return identity;
}

// Parses one whole request at the start of `buffer` and removes it; none while incomplete.
std::optional<HttpRequest> takeRequest(QByteArray& buffer) {
    // Headers end at the first blank line; without one nothing can be parsed yet, and the buffer
    // is left untouched.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    HttpRequest request;
    // Splitting on \n leaves a trailing \r on each line, which trimmed() removes. Lines without a
    // colon are skipped. A later Content-Length replaces an earlier one, and a value that is not a
    // number counts as 0.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    request.requestLine = lines.value(0).trimmed();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        request.headers.append({name, value});
    }
    // For example, take "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab". headerEnd is 33 and the
    // body starts at 37, so 40 bytes are needed but only 39 are present. Nothing is taken until
    // the "c" arrives, and then all 40 bytes are removed.
    if (buffer.size() < headerEnd + 4 + length) return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    return request;
}

// Statuses not listed get the generic phrase "Status", so the status line still has its three
// parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    const qsizetype index = headerIndex(name);
    if (index < 0) return std::nullopt;
    return headers[index].second;
}

// Returns the first header whose name matches regardless of letter case, or -1 if none does.
qsizetype HttpRequest::headerIndex(const QByteArray& name) const {
    for (qsizetype i = 0; i < headers.size(); ++i)
        if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

LoopbackHttpsServer::LoopbackHttpsServer(Script script) : script_(std::move(script)) {
    // No port is given, so the system picks a free one, which authority() then reports.
    if (!listen(QHostAddress::LocalHost)) throw std::runtime_error("cannot listen on loopback");
}

QString LoopbackHttpsServer::authority() const {
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

// The new script applies to requests parsed after this call, including later ones on connections
// that are already open.
void LoopbackHttpsServer::setScript(Script script) {
    script_ = std::move(script);
}

std::vector<HttpRequest> LoopbackHttpsServer::requests() const {
    // Returns a copy made under the same lock that serve takes when it appends.
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpsServer::trustTestCertificate() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(testIdentity().certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void LoopbackHttpsServer::incomingConnection(qintptr descriptor) {
    // Parented to the server, and deleted later once the peer disconnects.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(testIdentity().certificate);
    socket->setPrivateKey(testIdentity().key);
    // Clients present no certificate, so the server asks for none.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
    // Once the handshake finishes, readyRead delivers the decrypted bytes.
    socket->startServerEncryption();
}

void LoopbackHttpsServer::serve(QSslSocket* socket) {
    // Bytes from earlier reads that did not complete a request are kept in a dynamic property on
    // the socket and joined with the new ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // Loops so that several requests arriving in one read are each recorded.
    while (const auto request = takeRequest(buffer)) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        // With no script, every request gets a 404 with an empty body.
        const HttpResponse response = script_ ? script_(*request) : HttpResponse{404, {}};
        // A withheld answer leaves the connection open and silent; the next buffered request, if
        // there is one, is still handled.
        if (response.neverAnswer) continue;
        QByteArray wire = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) wire += name + ": " + value + "\r\n";
        if (response.endless) {
            // No length: the body ends when the connection does, which is never.
            socket->write(wire + "Connection: close\r\n\r\n");
            sendEndlessBody(socket);
            return;
        }
        // withoutLength omits Content-Length, so the client must read until the connection closes.
        if (!response.withoutLength)
            wire += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        wire += "Connection: close\r\n\r\n" + response.body;
        socket->write(wire);
        // The socket closes after the first answer, so any later requests still in the buffer are
        // dropped.
        socket->disconnectFromHost();
        return;
    }
    // Reached only when no whole request remains; the partial rest waits here for the next
    // readyRead.
    socket->setProperty("buffer", buffer);
}

void LoopbackHttpsServer::sendEndlessBody(QSslSocket* socket) {
    // endlessStarted_, endlessBytes_ and endlessEnded_ let a test see that a stream began, how
    // much was queued, and that the client hung up.
    ++endlessStarted_;
    static const QByteArray kLines = QByteArray("an answer without end\n").repeated(2048);
    // Keeps a little queued, so that what is sent follows what the client reads.
    const auto topUp = [this, socket] {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * kLines.size()) {
            socket->write(kLines);
            endlessBytes_ += kLines.size();
        }
    };
    // Each drain of either queue calls topUp again; once the socket leaves ConnectedState, topUp
    // writes nothing more.
    connect(socket, &QSslSocket::bytesWritten, this, topUp);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, topUp);
    connect(socket, &QSslSocket::disconnected, this, [this] { ++endlessEnded_; });
    topUp();
}
