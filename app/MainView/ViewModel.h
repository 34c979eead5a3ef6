#pragma once

#include <QObject>

// Base of the view models: a view model emits onUpdate() when what it shows has changed,
// and every view connected to it refreshes. Views connect with themselves (or their
// controller) as context, so a connection ends with its view. Main thread only.
class ViewModel : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Tells the connected views that what this model shows has changed.
    void notifyUpdate() { emit onUpdate(); }

  signals:
    void onUpdate();
};
