#include "Platform/LoginItem.h"

#include "StandInLauncher.h"
#include "qt-test-support/EndWithTheTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A launcher needs a place no other user can write to: a private folder of the test's own
// (a temporary folder under /tmp would be refused).
class LoginItemTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(launchers.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An executable file at `relative` in the private folder; its folders get `folderMode`.
    QString makeLauncher(const QString& relative,
                         QFile::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner) {
        const QString path = launchers.path() + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (QFileInfo(path).path() != launchers.path())
            QFile::setPermissions(QFileInfo(path).path(), folderMode);
        return path;
    }

    QTemporaryDir config;
    PrivateTestFolder launchers;
    QByteArray saved;
    const QString id = QStringLiteral("com.example.app.kestrum");
};

TEST_F(LoginItemTest, ExecValueQuotesEveryPathSoItRunsAsItIs) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/libexec/app/kestrum", R"("/usr/libexec/app/kestrum")"},
        {"/opt/my apps/kestrum", R"("/opt/my apps/kestrum")"},
        {R"(/o"dd/$HOME/`x`)", R"("/o\\"dd/\\$HOME/\\`x\\`")"},
        {R"(/back\slash)", R"("/back\\\\slash")"},
        {"/100%/kestrum", R"("/100%%/kestrum")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::execValue(QString::fromUtf8(c.path)).toStdString(), c.exec);
}

TEST_F(LoginItemTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
    const QString path = LoginItem::entryPath(id);
    EXPECT_EQ(path, config.path() + "/autostart/" + id + ".desktop");

    const QString spaced = makeLauncher("my apps/kestrum");
    ASSERT_TRUE(LoginItem::setEnabled(id, spaced, true));
    QSettings entry(path, QSettings::IniFormat);
    EXPECT_EQ(entry.value("Desktop Entry/Type").toString(), "Application");
    const QByteArray text = read(path);
    EXPECT_TRUE(text.contains("\nExec=\"" + spaced.toUtf8() + "\"\n")) << text.data();
    // The desktop skips the entry once the launcher is gone, and shows a name people know.
    EXPECT_TRUE(text.contains("\nTryExec=" + spaced.toUtf8() + "\n")) << text.data();
    EXPECT_TRUE(text.contains("\nName=Vantorel Tessaly\n")) << text.data();
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(check);
        check.start(validator, {path});
        ASSERT_TRUE(check.waitForFinished(10'000)) << "desktop-file-validate did not finish";
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().data();
        EXPECT_EQ(check.readAll(), "");
    }
    // Written through a temporary file that is renamed into place: nothing else is left.
    EXPECT_EQ(QDir(config.path() + "/autostart").entryList(QDir::Files),
              QStringList{id + ".desktop"});

    // Enabling again rewrites it in place.
    const QString other = makeLauncher("kestrum");
    ASSERT_TRUE(LoginItem::setEnabled(id, other, true));
    EXPECT_TRUE(read(path).contains("\nExec=\"" + other.toUtf8() + "\"\n"));

    ASSERT_TRUE(LoginItem::setEnabled(id, other, false));
    EXPECT_FALSE(QFile::exists(path));
    // Removing what is not there is no failure.
    EXPECT_TRUE(LoginItem::setEnabled(id, other, false));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed: the entry was not validated";
}

// No entry names a launcher that is missing or that another user could plant: the error
// says why, and an entry already written stays as it was.
TEST_F(LoginItemTest, LaunchersThatAnyoneCouldPlantAreRefused) {
    const QString good = makeLauncher("kestrum");
    ASSERT_TRUE(LoginItem::setEnabled(id, good, true));
    const QByteArray written = read(LoginItem::entryPath(id));

    const auto rwx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto all = rwx | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A copy under a world-writable folder; sticky (like /tmp) changes nothing.
    const QString open = makeLauncher("open/kestrum", all);
    const QString sticky = makeLauncher("sticky/kestrum");
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(sticky).path()).constData(), 01777), 0);
    const QString group = makeLauncher("group/kestrum", rwx | QFile::WriteGroup | QFile::ExeGroup);
    const QString writableFile = makeLauncher("file/kestrum");
    QFile::setPermissions(writableFile, rwx | QFile::WriteOther);
    const QString plainFile = makeLauncher("plain/kestrum");
    QFile::setPermissions(plainFile, QFile::ReadOwner | QFile::WriteOwner);
    // A folder that only its owner can write to, but that owner is another user. Giving it
    // away needs root; the row is reported as not run otherwise.
    const QString foreign = makeLauncher("foreign/kestrum");
    const QByteArray foreignFolder = QFile::encodeName(QFileInfo(foreign).path());
    ASSERT_EQ(::chmod(foreignFolder.constData(), 0755), 0);
    const bool foreignOwned = ::chown(foreignFolder.constData(), 65534, gid_t(-1)) == 0;
    // A link in a safe folder to a launcher in the system's shared temporary folder.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_TRUE(QFile::copy(good, shared.path() + "/kestrum"));
    const QString link = launchers.path() + "/link";
    ASSERT_TRUE(QFile::link(shared.path() + "/kestrum", link));
    // A folder, private and searchable, in the launcher's place.
    const QString folder = launchers.path() + "/folder/kestrum";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, rwx));

    const struct {
        const char* what;
        QString path;
        bool runs = true;
    } cases[] = {
        {"missing launcher", launchers.path() + "/missing/kestrum"},
        {"world-writable folder", open},
        {"sticky world-writable folder", sticky},
        {"group-writable folder", group},
        {"folder of another user, mode 0755", foreign, foreignOwned},
        {"launcher others can write", writableFile},
        {"not executable", plainFile},
        {"a folder in the launcher's place", folder},
        {"link into a shared folder", link},
        {"copy in the shared folder", shared.path() + "/kestrum"},
        {"relative path", "kestrum"},
        {"line break", good + "\nExec=/bin/evil"},
    };
    std::string notRun;
    for (const auto& c : cases) {
        if (!c.runs) {
            notRun += std::string(notRun.empty() ? "" : ", ") + c.what;
            continue;
        }
        const auto set = LoginItem::setEnabled(id, c.path, true);
        ASSERT_FALSE(set) << c.what;
        EXPECT_FALSE(set.error().isEmpty()) << c.what;
        EXPECT_EQ(read(LoginItem::entryPath(id)), written) << c.what;
    }
    // Switching the item off needs no launcher.
    EXPECT_TRUE(LoginItem::setEnabled(id, launchers.path() + "/missing/kestrum", false));
    if (!notRun.empty())
        GTEST_SKIP() << "not run here (giving a folder to another user needs root): " << notRun;
}

TEST_F(LoginItemTest, IdentifiersThatAreNoReverseDnsNamesAreRefused) {
    const QString launcher = makeLauncher("kestrum");
    for (const char* bad :
         {"", "../escape", "a/../../x", "a/b", ".hidden", "a..b", "a b", "a\nb", "trailing."}) {
        const auto set = LoginItem::setEnabled(QString::fromUtf8(bad), launcher, true);
        ASSERT_FALSE(set) << bad;
        EXPECT_FALSE(set.error().isEmpty()) << bad;
    }
    EXPECT_EQ(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{});
}

TEST_F(LoginItemTest, AnEntryCountsAsEnabledUnlessHiddenOrSwitchedOff) {
    const QString path = LoginItem::entryPath(id);
    EXPECT_FALSE(LoginItem::isEnabled(id));  // no entry
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));

    // An entry as written, then what the desktop's own startup settings may have made of it.
    const struct {
        const char* lines;
        bool enabled;
    } cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=false\n", true},
        {"[Desktop Action other]\nHidden=true\n", true},  // another group's key
    };
    for (const auto& c : cases) {
        QFile entry(path);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nExec=kestrum\n") + c.lines);
        entry.close();
        EXPECT_EQ(LoginItem::isEnabled(id), c.enabled) << c.lines;
    }
}

TEST_F(LoginItemTest, FailuresAreReportedNotThrown) {
    // The autostart folder cannot be made when a file has its name.
    QFile blocker(config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto set = LoginItem::setEnabled(id, makeLauncher("kestrum"), true);
    ASSERT_FALSE(set);
    EXPECT_FALSE(set.error().isEmpty());
}

}  // namespace
