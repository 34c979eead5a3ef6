// The DNS transport check: reading the tool's answer, a stand-in tool on the configured
// path, and the real dig against a DNS responder on loopback.
#include "DevelopmentDaemon.h"
#include "Settings/TabViews/GeneralSettings/ProtocolModel.h"
#include "TestConfiguration.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

// One table row for the parser check: `name` becomes the case's name in the test output, `output`
// is the tool's raw output, and an empty `expected` means the output names no transport.
struct OutputCase {
    const char* name;
    QByteArray output;
    std::optional<DNSServiceType> expected;
};

class DnsCheckOutput : public testing::TestWithParam<OutputCase> {};

// Each case hands its bytes straight to parseDnsCheckOutput, with no process involved, so these
// cases pin down the parser alone.
TEST_P(DnsCheckOutput, NamesTheTransport) {
    EXPECT_EQ(parseDnsCheckOutput(GetParam().output), GetParam().expected);
}

// The cases accept one quoted line ending in a newline, or the bare vq. Two records, no output,
// another letter case, a blank inside the quotes, an error message and invalid UTF-8 all name no
// transport.
INSTANTIATE_TEST_SUITE_P(
    Answers, DnsCheckOutput,
    testing::Values(OutputCase{"QuotedDoh", "\"doh\"\n", DNSServiceType::doh},
                    OutputCase{"Dot", "\"dot\"\n", DNSServiceType::dot},
                    OutputCase{"Tunnel", "vq", DNSServiceType::vq},
                    OutputCase{"TwoRecords", "\"doh\"\n\"dot\"\n", std::nullopt},
                    OutputCase{"Nothing", "", std::nullopt},
                    OutputCase{"LetterCaseCounts", "\"DoH\"\n", std::nullopt},
                    OutputCase{"InnerBlanksCount", "\" doh\"\n", std::nullopt},
                    OutputCase{"ErrorText",
                               ";; connection timed out; no servers could be reached\n",
                               std::nullopt},
                    OutputCase{"NotUtf8", "\xff\xfe", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Two calls for the same zone must each give four arguments: three fixed ones, then a lowercase
// name in the 8-4-4-4-12 hex form under check.<zone>. The two names must differ.
TEST(DnsCheckArguments, AskForAFreshLowerCaseNameUnderTheZone) {
    const QStringList first = ProtocolModel::toolArguments("resolver.example");
    const QStringList second = ProtocolModel::toolArguments("resolver.example");
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first.mid(0, 3), (QStringList{"+short", "-t", "txt"}));
    EXPECT_TRUE(QRegularExpression(
                    "^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.check\\.resolver\\.example$")
                    .match(first[3])
                    .hasMatch())
        << first[3].toStdString();
    EXPECT_NE(first[3], second[3]);
}

// The members are built in order: `dir` first, so both paths can be taken inside it, then
// `configuration`, which points the dig tool setting at `toolPath` for as long as the fixture
// lives.
class ProtocolModelTest : public testing::Test {
  protected:
    // Places a stand-in tool with the given shell body on the configured path.
    void standInTool(const QByteArray& body) {
        QFile file(toolPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script's first line writes each argument it gets, one per line, into
        // `argumentsPath`, and only then runs `body`. So the arguments are kept even when the body
        // fails or is stopped.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsPath.toUtf8() + "'\n" + body);
        file.close();
        // Without the owner's execute bit the model could not start the script, and every check
        // would end as a tool that cannot start.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs one check with the tool's time limit; the test's own wait ends at `wait`.
    std::optional<DNSServiceType> check(std::chrono::milliseconds limit = 10s,
                                        std::chrono::milliseconds wait = 30s) {
        // Order matters: loading must already show right after fetch, and must be gone by the time
        // the callback has run. The result is read only after that.
        const auto model = ProtocolModel::create(limit);
        bool done = false;
        model->fetch([&] { done = true; });
        EXPECT_TRUE(model->isLoading());
        EXPECT_TRUE(processEventsUntil([&] { return done; }, wait))
            << "the check did not end within " << wait.count() << " ms";
        EXPECT_FALSE(model->isLoading());
        return model->dnsServiceType();
    }

    // Returns an empty list when the tool never ran and so never wrote the file.
    QStringList argumentsGiven() const {
        QFile file(argumentsPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString toolPath = dir.filePath("dig");
    QString argumentsPath = dir.filePath("arguments");
    TestConfiguration configuration{{{ConfigurationKeys::digTool, toolPath},
                                     {ConfigurationKeys::resolverCheckZone, "resolver.example"}}};
};

// The tool answers with one quoted doh line. The recorded arguments show the model passed its
// four, starting with +short and ending with a name under the configured zone.
TEST_F(ProtocolModelTest, OneQuotedAnswerNamesTheTransport) {
    standInTool("echo '\"doh\"'\n");
    EXPECT_EQ(check(), DNSServiceType::doh);
    const QStringList arguments = argumentsGiven();
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], "+short");
    EXPECT_TRUE(arguments[3].endsWith(".check.resolver.example"));
}

TEST_F(ProtocolModelTest, TwoRecordsNameNone) {
    standInTool("echo '\"doh\"'\necho '\"dot\"'\n");
    EXPECT_EQ(check(), std::nullopt);
}

TEST_F(ProtocolModelTest, NoAnswerNamesNone) {
    // A failing exit with no output names no transport.
    standInTool("exit 9\n");
    EXPECT_EQ(check(), std::nullopt);
}

TEST_F(ProtocolModelTest, AToolThatNeverEndsIsStoppedAtTheTimeLimit) {
    // The script prints a valid answer and then never ends. With a 300 ms limit the result is
    // still empty, so output from a tool stopped at the limit does not count.
    standInTool("echo '\"doh\"'\nexec sleep 600\n");
    // Well within the test's own wait, which is far from any default of the process API.
    EXPECT_EQ(check(300ms, 5s), std::nullopt);
}

// True once the process is gone (or only a zombie is left of it).
bool processGone(pid_t pid) {
    // Signal 0 only tests whether the process exists. ESRCH means it is gone, while any other
    // error, such as EPERM, counts as still there.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // If the stat file cannot be opened, the process disappeared between the two checks.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray fields = stat.readAll();
    // The command name in parentheses may hold spaces or ')', so the state is read two bytes after
    // the last ')'. For example, in "42 (sleep) Z 1", ')' is at index 9 and mid(11, 1) is "Z".
    const qsizetype end = fields.lastIndexOf(')');
    return end >= 0 && fields.mid(end + 2, 1) == "Z";
}

TEST_F(ProtocolModelTest, WhatTheToolStartedEndsWithItAtTheTimeLimit) {
    const QString pidPath = dir.filePath("sleeper.pid");
    // The script starts a background sleeper, writes its pid and waits for it. Stopping only the
    // script would leave the sleeper running, which is what this case rules out.
    standInTool("sleep 600 &\necho $! > '" + pidPath.toUtf8() + "'\nwait\n");
    // A limit long enough for the tool to start its sleeper on a loaded machine.
    EXPECT_EQ(check(2s, 10s), std::nullopt);
    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly)) << "the tool did not start its sleeper";
    const pid_t sleeper = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(sleeper, 0);
    const bool gone = processEventsUntil([&] { return processGone(sleeper); }, 5s);
    // After a failure the sleeper is killed here, so it does not outlive the test program.
    if (!gone) ::kill(sleeper, SIGKILL);
    EXPECT_TRUE(gone) << "the tool's child " << sleeper << " still runs";
}

TEST_F(ProtocolModelTest, AToolThatCannotStartNamesNone) {
    EXPECT_EQ(check(), std::nullopt);  // nothing was placed on the path
}

// Two checks in a row: the query name recorded by the second must differ from the first one's.
TEST_F(ProtocolModelTest, AQueryNameIsNeverAskedTwice) {
    standInTool("echo '\"vq\"'\n");
    EXPECT_EQ(check(), DNSServiceType::vq);
    const QStringList first = argumentsGiven();
    EXPECT_EQ(check(), DNSServiceType::vq);
    ASSERT_EQ(first.size(), 4);
    EXPECT_NE(argumentsGiven().value(3), first[3]);
}

// Answers every TXT question with one record holding "doh", on a loopback UDP port.
class LoopbackDnsResponder {
  public:
    // Port 0 lets the system choose a free port, which port() then reports to the test.
    LoopbackDnsResponder() {
        socket_.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { answer(); });
    }
    quint16 port() const { return socket_.localPort(); }
    const QList<QByteArray>& questions() const { return questions_; }

  private:
    void answer() {
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram query = socket_.receiveDatagram();
            const QByteArray in = query.data();
            // 17 bytes is the least a question can fill: the 12-byte header, one zero byte for an
            // empty name, and 4 bytes of type and class.
            if (in.size() < 17) continue;
            // Header, then one question: the name's labels, type and class.
            qsizetype end = 12;
            while (end < in.size() && in[end] != 0) end += 1 + quint8(in[end]);
            end += 1 + 4;
            if (end > in.size()) continue;
            QByteArray name;
            // This runs only once the loop above has found the zero byte inside the datagram. Each
            // label gets a trailing dot, so "\x03abc\x00" gives "abc.".
            for (qsizetype at = 12; in[at] != 0; at += 1 + quint8(in[at]))
                name += in.mid(at + 1, quint8(in[at])) + '.';
            questions_.append(name);
            // The reply reuses the query's id so dig can match the reply to its question.
            QByteArray out = in.left(2);                     // id
            out += QByteArray::fromHex("8180000100010000");  // answer, one question, one record
            out += QByteArray(2, 0);                         // no additional records
            out += in.mid(12, end - 12);                     // the question
            out += QByteArray::fromHex(
                       "c00c"
                       "0010"
                       "0001"
                       "00000000"
                       "0004"
                       "03") +
                   "doh";
            socket_.writeDatagram(out, query.senderAddress(), query.senderPort());
        }
    }

    QUdpSocket socket_;
    QList<QByteArray> questions_;
};

TEST_F(ProtocolModelTest, TheRealDigAgainstALoopbackResolver) {
    // This case needs the system's dig, and is skipped without it.
    if (!QFile::exists("/usr/bin/dig")) GTEST_SKIP() << "dig is not installed";
    LoopbackDnsResponder responder;
    standInTool("exec /usr/bin/dig @127.0.0.1 -p " + QByteArray::number(responder.port()) +
                " +time=2 +tries=1 \"$@\"\n");
    EXPECT_EQ(check(), DNSServiceType::doh);
    // Exactly one question must reach the responder, and its name ends in a dot because the
    // responder appends one per label.
    ASSERT_EQ(responder.questions().size(), 1);
    EXPECT_TRUE(responder.questions()[0].endsWith(".check.resolver.example."));
}

}  // namespace
