#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>

#include <cstdint>

// Tells of each press of a mouse button anywhere on the screen, over this application's
// windows or any other's, without taking it from the window under the pointer: what a popup
// without the keyboard needs to close on a click elsewhere. It hears the X input
// extension's raw events; on other window systems it hears nothing. Main thread only.
class PointerPresses : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    PointerPresses();
    ~PointerPresses() override;

    // Starts or stops listening; while several listen, the window system goes on telling
    // until the last one stops.
    void start();
    void stop();

  signals:
    // A button was pressed, with the pointer at `globalPosition`; wheel turns are no
    // presses.
    void pressed(QPoint globalPosition);

  private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    bool listening_ = false;
    std::uint8_t inputOpcode_ = 0;
};
