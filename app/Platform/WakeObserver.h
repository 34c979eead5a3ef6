#pragma once

#include <QObject>

// Tells when the machine has woken from sleep: logind's PrepareForSleep(false) on the
// system bus. Without a system bus there is nothing to observe; start() says so.
class WakeObserver : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Subscribes without waiting; `done` gets, on the main queue, whether it could.
    void start(std::function<void(bool)> done);

  signals:
    void didWake();

  private slots:
    void prepareForSleep(bool sleeping);
};
