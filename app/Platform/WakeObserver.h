#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Tells when the machine has woken from sleep: logind's PrepareForSleep(false) on the
// system bus, from logind only (any user may broadcast that signal). Without a system bus
// there is nothing to observe; start() says so.
class WakeObserver : public QObject {
    Q_OBJECT

  public:
    static inline const QString kLogindName = QStringLiteral("org.freedesktop.login1");

    using QObject::QObject;

    // Subscribes without waiting; `done` gets, on the main queue, whether it could.
    void start(std::function<void(bool)> done);

  signals:
    void didWake();

  private slots:
    void prepareForSleep(bool sleeping);
};
