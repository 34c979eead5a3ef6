#include "Platform/ButtonAccessibility.h"

#include "Platform/AccessibleFactories.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

// Marks the buttons offered as links.
constexpr char kLink[] = "offeredAsLinkButton";

// A title as it reads: without the mnemonic markers ("&Send" reads "Send", and "A && B"
// reads "A & B").
QString withoutMnemonic(const QString& title) {
    QString text;
    text.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&' && i + 1 < title.size())
            ++i;
        else if (title[i] == u'&')
            continue;
        text += title[i];
    }
    return text;
}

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
        if (button()->property(kLink).toBool()) return QAccessible::Link;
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
        if (const auto* push = qobject_cast<const QPushButton*>(b))
            state.defaultButton = push->isDefault();
        state.linked = b->property(kLink).toBool();
        if (isBlank()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // The title, also when it was given as the name, is read without its mnemonic.
        if (kind == QAccessible::Name && (text.isEmpty() || text == button()->text()))
            text = withoutMnemonic(button()->text());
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
    // Tool buttons keep Qt's interface, which offers their menus.
    if (!button || qobject_cast<QToolButton*>(button)) return nullptr;
    return new ClickingButtonAccessible(button);
}

// Return and Enter press a button as Space does.
class ReturnPresses final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!isPlainReturn(*key) || !button->isEnabled()) return false;
        if (!key->isAutoRepeat()) button->animateClick();
        return true;
    }
};

}  // namespace

void installClickingButtonAccessibility() {
    // Factories installed later are asked first, before Qt's own.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(clickingButtonFactory);
}

void offerAsLink(QAbstractButton& button) {
    // Installed once only: factories installed later (menu buttons') stay asked first.
    installClickingButtonAccessibility();
    button.setProperty(kLink, true);
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&button)));
}

void pressOnReturn(QAbstractButton& button) {
    static ReturnPresses* const filter = new ReturnPresses;  // never destroyed
    button.installEventFilter(filter);
}
