#pragma once

#include <QCommandLineOption>
#include <QObject>

#include <memory>

class LoxoIPC;
class QCommandLineParser;

// Development aids of the application's command line, apart from its start:
// --screenshot with --press and --screenshot-delay (scripts/screenshot.sh and the package
// test click the named buttons, then save a picture of the whole screen and quit), and
// --report-first-popover (the start-up benchmark and the launch tests: one line when the
// first popover shows, with the resident memory at that moment).
class LaunchAids final : public QObject {
  public:
    // Adds the aids' options to `options`, before it processes the command line.
    explicit LaunchAids(QCommandLineParser& options);

    // After the command line is processed: watches for the first popover when asked to.
    void watchForFirstPopover();
    // Once the application has launched: takes the screenshot when asked to.
    void afterLaunch(std::shared_ptr<LoxoIPC> bridge);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCommandLineParser& options_;
    const QCommandLineOption screenshot_;
    const QCommandLineOption press_;
    const QCommandLineOption delay_;
    const QCommandLineOption reportFirstPopover_;
};
