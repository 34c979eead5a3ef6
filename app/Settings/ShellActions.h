#pragma once

#include <QObject>

// What the settings and About windows ask of the application shell. Main thread only.
class ShellActions final : public QObject {
    Q_OBJECT

  public:
    // Made on first use and kept for the life of the process.
    static ShellActions& shared();

    // Asks for the check for a newer version of the application: emits
    // updateCheckRequested(), which the application delegate answers with its
    // checkForUpdates() from launch on; until then a request is only logged.
    static void checkForUpdates();

  signals:
    void updateCheckRequested();

  private:
    ShellActions() = default;
};
