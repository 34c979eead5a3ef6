#pragma once

#include <QWidget>

class CustomTextView;
class QAbstractScrollArea;
class QLabel;

// A settings row with a title beside an editable text with a placeholder (the feedback
// form's fields). Scrollable rows scroll their text; the others grow with it. The
// placeholder takes the placeholder colour of the current palette, also after a theme change.
class TitleTextView : public QWidget {
    Q_OBJECT

  public:
    // The title label shows `title` + `titleSuffix`, right aligned in `titleWidth`.
    TitleTextView(const QString& title, const QString& placeholder, const QString& titleSuffix,
                  qreal titleWidth, bool scrollable, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return titleLabel_; }
    CustomTextView* detailTextView() const { return detailTextView_; }
    // The scrolling area around the text: the text view itself when scrollable, else null.
    QAbstractScrollArea* scrollView() const { return scrollView_; }
    // Keeps a row that is not scrollable one line high whatever is typed: its text runs on
    // in that line and scrolls sideways (the form's short fields, in a window of fixed size).
    void setSingleLine();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void fitHeightToText();
    void updatePlaceholder();

    QLabel* titleLabel_;
    CustomTextView* detailTextView_;
    QAbstractScrollArea* scrollView_ = nullptr;
    QString placeholder_;
    bool singleLine_ = false;
};
