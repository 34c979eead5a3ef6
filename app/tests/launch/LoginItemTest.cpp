#include "Platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LoginItemTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config;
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

    ASSERT_TRUE(LoginItem::setEnabled(id, "/opt/my apps/kestrum", true));
    QSettings entry(path, QSettings::IniFormat);
    EXPECT_EQ(entry.value("Desktop Entry/Type").toString(), "Application");
    EXPECT_TRUE(read(path).contains("\nExec=\"/opt/my apps/kestrum\"\n")) << read(path).data();
    // Written through a temporary file that is renamed into place: nothing else is left.
    EXPECT_EQ(QDir(config.path() + "/autostart").entryList(QDir::Files),
              QStringList{id + ".desktop"});

    // Enabling again rewrites it in place.
    ASSERT_TRUE(LoginItem::setEnabled(id, "/usr/libexec/app/kestrum", true));
    EXPECT_TRUE(read(path).contains("\nExec=\"/usr/libexec/app/kestrum\"\n"));

    ASSERT_TRUE(LoginItem::setEnabled(id, "/usr/libexec/app/kestrum", false));
    EXPECT_FALSE(QFile::exists(path));
    // Removing what is not there is no failure.
    EXPECT_TRUE(LoginItem::setEnabled(id, "/usr/libexec/app/kestrum", false));
}

TEST_F(LoginItemTest, AnEntryCountsAsEnabledUnlessHiddenOrSwitchedOff) {
    const QString path = LoginItem::entryPath(id);
    EXPECT_FALSE(LoginItem::isEnabled(id));  // no entry
    ASSERT_TRUE(LoginItem::setEnabled(id, "/usr/libexec/app/kestrum", true));
    EXPECT_TRUE(LoginItem::isEnabled(id));

    // What the desktop's own startup settings may have written into the entry since.
    const struct {
        const char* lines;
        bool enabled;
    } cases[] = {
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
    QString error;
    // A path with a line break would smuggle in a second key.
    EXPECT_FALSE(LoginItem::setEnabled(id, "/tmp/x\nExec=/bin/evil", true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath(id)));

    EXPECT_FALSE(LoginItem::setEnabled("../escape", "/bin/true", true, &error));

    // The autostart folder cannot be made when a file has its name.
    QFile blocker(config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    error.clear();
    EXPECT_FALSE(LoginItem::setEnabled(id, "/bin/true", true, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
