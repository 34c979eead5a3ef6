#pragma once

#include <QWidget>

#include <functional>

// The view of one settings tab: tells its controller when it is about to be shown (each
// time its tab is chosen or its window shown) and when it is hidden.
class SettingsTabView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    std::function<void()> onWillAppear;
    std::function<void()> onWillDisappear;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// Gives the widget an object name and an accessible name, as every control has.
template <class Widget>
Widget* named(Widget* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}
