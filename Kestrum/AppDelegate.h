#pragma once

#include <QObject>

// Starts the application at login unless it already runs, then waits until the
// application tells it to quit. Everything runs on the main thread.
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
};
