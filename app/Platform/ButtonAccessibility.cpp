#include "Platform/ButtonAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QToolButton>

namespace {

// Neither title, image, arrow nor name.
bool showsNothing(const QAbstractButton& button) {
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    return button.text().isEmpty() && button.icon().isNull() && button.accessibleName().isEmpty() &&
           (!tool || tool->arrowType() == Qt::NoArrow);
}

// A button as assistive technologies see it: its role and state as Qt shows them, and an
// action that clicks it. A button that is not checkable and has no title, image or name
// shows nothing and is offered nothing to do (the popover's centre button): assistive
// technologies find it hidden while it stays so.
class ClickingButtonAccessible final : public QAccessibleWidget {
  public:
    explicit ClickingButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button) {}

    QAccessible::Role role() const override {
        if (!button()->isCheckable()) return QAccessible::Button;
        return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton* const b = button();
        state.checkable = b->isCheckable();
        state.checked = b->isChecked();
        state.pressed = b->isDown();
        if (const auto* box = qobject_cast<const QCheckBox*>(b))
            state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        if (isBlank()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = button()->text();
            text.remove(QLatin1Char('&'));  // the mnemonic marker is no part of the name
        }
        return text;
    }

    QStringList actionNames() const override {
        if (isBlank()) return {};
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (isBlank()) return;
        if (name == pressAction() || name == toggleAction()) {
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool isBlank() const { return !button()->isCheckable() && showsNothing(*button()); }
};

QAccessibleInterface* clickingButtonFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button) return nullptr;
    // Qt's press action of a button that is not checkable is a click already.
    if (button->isCheckable() || showsNothing(*button)) return new ClickingButtonAccessible(button);
    return nullptr;
}

}  // namespace

void installClickingButtonAccessibility() {
    // Factories installed later are asked first, before Qt's own.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(clickingButtonFactory);
}
