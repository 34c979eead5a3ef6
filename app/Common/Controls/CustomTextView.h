#pragma once

#include "Common/UI/StyledText.h"

#include <QTextEdit>

#include <optional>

// A multi-line text view with a styled placeholder that handles the editing shortcuts
// itself (cut, copy, paste, undo, redo, select all), so they work without an Edit menu and
// whatever shortcuts the window around it defines.
class CustomTextView : public QTextEdit {
    Q_OBJECT

  public:
    // The modifier combinations of the shortcuts: Control, and Control with Shift (redo).
    static constexpr Qt::KeyboardModifiers commandKey{Qt::ControlModifier};
    static constexpr Qt::KeyboardModifiers commandShiftKey{Qt::ControlModifier | Qt::ShiftModifier};

    explicit CustomTextView(QWidget* parent = nullptr);

    // Shown while the text is empty: its text, in its foreground colour when it has one.
    void setPlaceholderAttributedString(std::optional<StyledText> placeholder);
    const std::optional<StyledText>& placeholderAttributedString() const { return placeholder_; }

    // A field editor takes no Tab or Return: Tab moves the focus on, and Return is left to the
    // window (its default button); Alt+Return still breaks the line.
    void setFieldEditor(bool fieldEditor);
    bool isFieldEditor() const { return fieldEditor_; }

    // Performs the editing shortcut of a key press; false when the event is none, so the
    // inherited handling decides.
    bool performKeyEquivalent(const QKeyEvent& event);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    using EditingAction = void (QTextEdit::*)();
    // The editing action of the key press, or null when it has none.
    static EditingAction editingAction(const QKeyEvent& event);

    std::optional<StyledText> placeholder_;
    bool fieldEditor_ = false;
};
