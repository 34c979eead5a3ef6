/*
 * Gives text edits and labels accessible interfaces chosen per widget: a single-line editable
 * field, a read-only text view whose link runs are child Link objects, a label read as the text it
 * shows, and a label presented as one link that Return opens. Each public offer function passes
 * the widget, a property name and textFactory to markForAccessibleFactory. When asked for a
 * QTextEdit or QLabel, the factory picks the class by which of those properties reads true, and
 * returns null otherwise, so Qt keeps looking for another interface. Link children keep only an
 * index and find their run in the document again on each query, so they follow edits without
 * stored positions.
 */
#include "Platform/TextAccessibility.h"

#include "Platform/AccessibleFactories.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

// textFactory gives a widget an interface only when its property of that name reads true. A
// QTextEdit marked both as a single-line field and for links gets the field, because that property
// is tested first.
constexpr char kSingleLineField[] = "offeredAsSingleLineField";
constexpr char kLinksInText[] = "offersLinksInText";
constexpr char kShownText[] = "readAsShownText";
constexpr char kLabelLink[] = "offeredAsLink";

// Moves a rectangle from the widget's coordinates to screen coordinates and keeps its size, since
// accessible rects are global.
QRect globalRect(const QWidget* widget, const QRect& local) {
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// A text edit with its text, cursor, selection and edits.
class TextEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
  public:
    // multiLine only sets the state flag; text, cursor and edits behave the same either way.
    TextEditAccessible(QTextEdit* edit, QAccessible::Role role, bool multiLine)
        : QAccessibleWidget(edit, role), multiLine_(multiLine) {}

    // The flags are read from the edit on every call, so readOnly and editable are always opposite
    // and follow setReadOnly at once. Selectable text is claimed even for a read-only view.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !edit()->isReadOnly();
        state.multiLine = multiLine_;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        // Value is the whole plain text; every other kind, the name included, comes from the
        // widget defaults.
        if (kind == QAccessible::Value) return edit()->toPlainText();
        return QAccessibleWidget::text(kind);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        // The editable interface is offered only while the edit accepts input. A read-only view
        // therefore cannot be changed through it, and this is checked anew on each call.
        if (type == QAccessible::EditableTextInterface && !edit()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Text.
    void selection(int index, int* start, int* end) const override {
        // There is at most one selection, index 0; any other index, or no selection, reports the
        // empty range 0..0.
        const QTextCursor cursor = edit()->textCursor();
        *start = *end = 0;
        if (index != 0 || !cursor.hasSelection()) return;
        *start = cursor.selectionStart();
        *end = cursor.selectionEnd();
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    // A QTextCursor holds a single selection, so adding one replaces whatever is selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        // Clears the selection but leaves the cursor where it is.
        QTextCursor cursor = edit()->textCursor();
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        // start becomes the anchor and end the cursor position, both clamped to the text. For
        // example, 5,2 selects 2..5 with the cursor at 2.
        if (index != 0) return;
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(start));
        cursor.setPosition(clamped(end), QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(position));
        edit()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override {
        // The range becomes a start and a length for mid: on "hello", 1..3 gives "el", and a range
        // that runs past the end stops at the end.
        return edit()->toPlainText().mid(start, end - start);
    }
    int characterCount() const override { return int(edit()->toPlainText().size()); }
    QRect characterRect(int offset) const override {
        // The box runs from the cursor rect at offset to the left edge of the cursor at offset+1.
        // At a line end that next cursor can lie further left, so std::max keeps the box from
        // turning backwards and leaves it at least one pixel wide.
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(offset));
        QRect rect = edit()->cursorRect(cursor);
        cursor.setPosition(clamped(offset + 1));
        rect.setRight(std::max(rect.left(), edit()->cursorRect(cursor).left()));
        return globalRect(edit()->viewport(), rect);
    }
    int offsetAtPoint(const QPoint& point) const override {
        // cursorForPosition measures in viewport coordinates, so the global point is first mapped
        // into the viewport.
        const QPoint inView = edit()->viewport()->mapFromGlobal(point);
        return edit()->cursorForPosition(inView).position();
    }
    void scrollToSubstring(int start, int) override {
        // Only start is used. Moving the user's own cursor there and making it visible scrolls the
        // view, and this also drops any selection.
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(start));
        edit()->setTextCursor(cursor);
        edit()->ensureCursorVisible();
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // Editable text.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        // Uses a fresh cursor on the document, so the user's cursor and selection never stand in
        // for the range. insertText replaces the clamped selection; deleteText passes empty text
        // and insertText an empty range.
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(start));
        cursor.setPosition(clamped(end), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

  protected:
    // The widget is always the QTextEdit given to the constructor, so the static cast holds.
    QTextEdit* edit() const { return static_cast<QTextEdit*>(widget()); }
    int clamped(int position) const {
        // Keeps positions between 0 and the plain-text length, so setPosition gets no position
        // outside the text. On a 10-character text, -3 becomes 0 and 42 becomes 10.
        return std::clamp(position, 0, int(edit()->toPlainText().size()));
    }

  private:
    bool multiLine_;
};

// The runs of a document that carry a link: where each starts and ends, and its target.
struct TextLink {
    // Document positions; end is one past the link's last character.
    int start = 0;
    int end = 0;
    QString href;
};

// Walks every fragment of every block and keeps only those with an anchor href.
std::vector<TextLink> linksOf(const QTextDocument& document) {
    std::vector<TextLink> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString href = fragment.charFormat().anchorHref();
            if (href.isEmpty()) continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            // A format change inside a link, such as bold, splits it into fragments, which are
            // joined again here. Fragments 4..9 and 9..12 with one href make a single link 4..12.
            // A paragraph break is not a fragment, so a link across two paragraphs stays two
            // entries, as do two separate links to the same target.
            if (!links.empty() && links.back().href == href && links.back().end == start)
                links.back().end = end;
            else
                links.push_back({start, end, href});
        }
    }
    return links;
}

// One link of a text view.
class TextLinkAccessible final : public AccessibleLeaf {
  public:
    // Holds only the view and an index. After an edit the same index may name another link, and
    // isValid turns false once the index is past the last link or the view is gone.
    TextLinkAccessible(QTextEdit* view, int index) : view_(view), index_(index) {}

    bool isValid() const override { return view_ && link().has_value(); }
    // A link has no widget of its own, so there is no object.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QString text(QAccessible::Text kind) const override {
        const auto found = link();
        if (!found) return {};
        // The name is the link's shown text with surrounding whitespace trimmed; the value is its
        // target.
        if (kind == QAccessible::Name)
            return view_->toPlainText().mid(found->start, found->end - found->start).trimmed();
        if (kind == QAccessible::Value) return found->href;
        return {};
    }
    QRect rect() const override {
        const auto found = link();
        if (!found) return {};
        QTextCursor cursor(view_->document());
        cursor.setPosition(found->start);
        // Unites the cursor rects at the link's two ends. A link that wraps gets the bounding box
        // of both lines, which can include text outside the link.
        QRect area = view_->cursorRect(cursor);
        cursor.setPosition(found->end);
        area = area.united(view_->cursorRect(cursor));
        return globalRect(view_->viewport(), area);
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const auto found = link();
        if (!found) return state;
        state.focusable = true;
        state.linked = true;
        const QTextCursor cursor = view_->textCursor();
        // A link counts as focused while the view has focus and its selection covers exactly the
        // link's run.
        state.focused = view_->hasFocus() && cursor.selectionStart() == found->start &&
                        cursor.selectionEnd() == found->end;
        state.invisible = !view_->isVisible();
        // The global rect is mapped back into the viewport; a link scrolled out of the viewport's
        // area is offscreen.
        state.offscreen = !view_->viewport()->rect().intersects(
            QRect(view_->viewport()->mapFromGlobal(rect().topLeft()), rect().size()));
        return state;
    }

    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        const auto found = link();
        if (name != pressAction() || !found) return;
        // Only a QTextBrowser has anchorClicked to emit. On any other QTextEdit the press does
        // nothing.
        if (auto* browser = qobject_cast<QTextBrowser*>(view_.data()))
            emit browser->anchorClicked(QUrl(found->href));
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList{};
    }

  private:
    // Recomputes every link of the document on each call, so each query walks the whole document.
    // A deleted view or an index out of range gives none.
    std::optional<TextLink> link() const {
        if (!view_) return std::nullopt;
        const std::vector<TextLink> links = linksOf(*view_->document());
        if (index_ < 0 || index_ >= int(links.size())) return std::nullopt;
        return links[std::size_t(index_)];
    }

    // Turns null when the view is destroyed, which link() and window() check before using it.
    QPointer<QTextEdit> view_;
    int index_;
};

// A read-only text view whose links are its children.
class TextWithLinksAccessible final : public TextEditAccessible {
  public:
    // Marked as multi-line static text. links_ gets a function that makes the child for a given
    // index.
    explicit TextWithLinksAccessible(QTextEdit* view)
        : TextEditAccessible(view, QAccessible::StaticText, true),
          links_([view](int index) { return new TextLinkAccessible(view, index); }) {}

    // The number of link runs now in the document, counted again on each call.
    int childCount() const override { return int(linksOf(*edit()->document()).size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? links_.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return links_.indexOf(child, childCount());
    }
    QAccessibleInterface* focusChild() const override {
        // The first link whose run is the current selection, or none when the selection matches no
        // link.
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->state().focused) return child(i);
        return nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y are screen coordinates, compared with each link's global rect. Where the boxes
        // of wrapped links overlap, the first link wins.
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->rect().contains(x, y)) return child(i);
        return nullptr;
    }

  private:
    // Mutable because the const child() and indexOfChild() use it.
    mutable AccessibleChildren links_;
};

// A label read as the text it shows, empty included, and still labelled by its row's title.
class ShownTextAccessible final : public QAccessibleWidget {
  public:
    explicit ShownTextAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        // An accessible name set on the label wins. Otherwise the name is the label's text exactly
        // as set, markup included, and an empty label gives an empty name.
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? static_cast<QLabel*>(widget())->text() : name;
    }
};

// The first link target of a label's rich text.
QString linkOf(const QLabel& label) {
    // Matches the first href="..." in the text, with spaces allowed around the equals sign.
    // Single-quoted or unquoted hrefs give an empty target, and entities inside the quotes stay as
    // written. For example, 'See <a href="help:x">help</a>' gives help:x.
    static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*"([^"]*)\")"));
    const QRegularExpressionMatch match = href.match(label.text());
    return match.hasMatch() ? match.captured(1) : QString();
}

// A label that shows a sentence with one link, as that link.
class LabelLinkAccessible final : public PressableWidgetAccessible {
  public:
    explicit LabelLinkAccessible(QLabel* label)
        : PressableWidgetAccessible(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // Without an accessible name, the label's rich text is rendered to plain text and its
        // whitespace collapsed, so 'Read the <b>notes</b>' becomes 'Read the notes'. The value is
        // always the first link target.
        if (kind == QAccessible::Name && text.isEmpty()) {
            QTextDocument document;
            document.setHtml(label()->text());
            text = document.toPlainText().simplified();
        }
        if (kind == QAccessible::Value) text = linkOf(*label());
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Always linked, whatever the base state says.
        state.linked = true;
        return state;
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")}
                                     : QAccessibleWidget::keyBindingsForAction(name);
    }

  protected:
    // Emits the label's own signal with the first link target, so handlers connected to
    // linkActivated receive it just as they do for a click on that link.
    void press() override { emit label()->linkActivated(linkOf(*label())); }

  private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

// Return and Enter open a label's link, wherever its focus is in the label.
class ReturnOpensLink final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QLabel*>(watched);
        // Serves every label it is installed on. A key press that isPlainReturn accepts emits the
        // first link and is consumed; every other event passes on to the label.
        if (!label || event->type() != QEvent::KeyPress) return false;
        if (!isPlainReturn(*static_cast<QKeyEvent*>(event))) return false;
        emit label->linkActivated(linkOf(*label));
        return true;
    }
};

// The key string is ignored; the choice rests on the object's type and its properties. An edit
// marked single-line ranks above one marked for links, and shown text ranks above link among
// labels.
QAccessibleInterface* textFactory(const QString&, QObject* object) {
    if (auto* edit = qobject_cast<QTextEdit*>(object)) {
        if (edit->property(kSingleLineField).toBool())
            return new TextEditAccessible(edit, QAccessible::EditableText, false);
        if (edit->property(kLinksInText).toBool()) return new TextWithLinksAccessible(edit);
        // An unmarked QTextEdit gets null here, as does an unmarked label below.
        return nullptr;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        if (label->property(kShownText).toBool()) return new ShownTextAccessible(label);
        if (label->property(kLabelLink).toBool()) return new LabelLinkAccessible(label);
    }
    return nullptr;
}

}  // namespace

void offerAsSingleLineField(QTextEdit& field) {
    markForAccessibleFactory(field, kSingleLineField, textFactory);
}

void offerLinksInText(QTextEdit& view) {
    markForAccessibleFactory(view, kLinksInText, textFactory);
}

void readAsShownText(QLabel& value) {
    markForAccessibleFactory(value, kShownText, textFactory);
}

void offerLabelAsLink(QLabel& label) {
    markForAccessibleFactory(label, kLabelLink, textFactory);
    // One filter, made on the first call and kept for the life of the process, serves all such
    // labels. Qt keeps one entry per filter object, so offering a label twice still emits once per
    // key press.
    static ReturnOpensLink* const filter = new ReturnOpensLink;  // never destroyed
    label.installEventFilter(filter);
}
