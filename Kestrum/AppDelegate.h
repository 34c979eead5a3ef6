#pragma once

#include <QObject>

// Starts the application at login unless it already runs, then waits until the
// application tells it to quit; ends with a failure status when the application cannot be
// started. Everything runs on the main thread.
class AppDelegate final : public QObject {
    Q_OBJECT

  public:
    // Called once the event loop runs: starts the application or quits.
    void applicationDidFinishLaunching();

  public slots:
    // Ends the launcher; the observer of "killLauncher".
    void terminate();

  private:
    void launchMainAppOrQuit();
    // Says why on standard error and ends the launcher with status 1.
    void fail(const QString& reason);
};
