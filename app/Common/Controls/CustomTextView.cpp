/*
 * Maps a fixed set of Control chords to QTextEdit's editing slots and runs them directly. The view
 * claims these chords during ShortcutOverride, so window shortcuts never take them first.
 * editingAction is the one table that both event and keyPressEvent consult, so a chord added there
 * works on both paths. In field-editor mode Return is passed up to the window instead of being
 * inserted.
 */
#include "Common/Controls/CustomTextView.h"

#include <QKeyEvent>

CustomTextView::CustomTextView(QWidget* parent) : QTextEdit(parent) {
    // Pasted or dropped text arrives as plain text only.
    setAcceptRichText(false);
}

void CustomTextView::setPlaceholderAttributedString(std::optional<StyledText> placeholder) {
    placeholder_ = std::move(placeholder);
    // Clearing the placeholder empties the shown text but leaves any placeholder colour set
    // earlier in the palette.
    setPlaceholderText(placeholder_ ? placeholder_->string() : QString());
    if (!placeholder_) return;
    // Only the colour at position 0 is read, so the whole placeholder takes a single colour.
    if (auto color = placeholder_->attribute(TextAttribute::foregroundColor, 0)) {
        QPalette colours = palette();
        colours.setColor(QPalette::PlaceholderText, std::get<QColor>(*color));
        setPalette(colours);
    }
}

void CustomTextView::setFieldEditor(bool fieldEditor) {
    fieldEditor_ = fieldEditor;
    setTabChangesFocus(fieldEditor);
}

CustomTextView::EditingAction CustomTextView::editingAction(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return nullptr;
    // Only the keypad flag is dropped: the modifiers must then match exactly, so Alt with
    // Control+C, for example, matches no action.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == commandKey) {
        switch (event.key()) {
            case Qt::Key_X:
                return &QTextEdit::cut;
            case Qt::Key_C:
                return &QTextEdit::copy;
            case Qt::Key_V:
                return &QTextEdit::paste;
            case Qt::Key_Z:
                return &QTextEdit::undo;
            case Qt::Key_A:
                return &QTextEdit::selectAll;
            default:
                return nullptr;
        }
    }
    // Redo is Control+Shift+Z only; plain Control+Z undoes.
    if (modifiers == commandShiftKey && event.key() == Qt::Key_Z) return &QTextEdit::redo;
    return nullptr;
}

bool CustomTextView::performKeyEquivalent(const QKeyEvent& event) {
    const auto action = editingAction(event);
    if (!action) return false;
    (this->*action)();
    return true;
}

bool CustomTextView::event(QEvent* event) {
    // Claim the shortcut keys before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride &&
        editingAction(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void CustomTextView::keyPressEvent(QKeyEvent* event) {
    if (performKeyEquivalent(*event)) {
        event->accept();
        return;
    }
    if (fieldEditor_) {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Alt+Return still inserts a line break, even in a field editor.
        if (isReturn && event->modifiers() & Qt::AltModifier) {
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        if (isReturn) {
            event->ignore();  // the window's default button takes it
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}
