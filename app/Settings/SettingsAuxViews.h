#pragma once

#include <QWidget>

#include <functional>

// The view of one settings tab: tells its controller when it is about to be shown (each
// time its tab is chosen or its window shown) and when it is hidden.
class SettingsTabView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

  signals:
    void willAppear();
    void willDisappear();

  protected:
    // The tab's main stack: 16 from each edge (from the leading one only when asked),
    // 16 between its rows.
    class QVBoxLayout* makeMainStack(bool leadingMargin = true);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// Escape and the desktop's close keys (Ctrl+W) close the window, as they do every window of
// the desktop; Escape only while `escapeMayClose`, when given, says so.
void closeOnEscapeAndCloseKeys(QWidget& window, std::function<bool()> escapeMayClose = {});

// Gives the widget an object name and an accessible name, as every control has.
template <class Widget>
Widget* named(Widget* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}
