#pragma once

#include <QLabel>

class QTextLayout;

// A label of plain text whose lines break between words and, where a word (a long path, say)
// is wider than a line, inside that word: the text is always shown whole, as high as its
// lines need at the label's width. Read by assistive technologies as any label.
class BreakingTextLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit BreakingTextLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Lays the text out in lines of `width`; returns their height.
    qreal layOut(QTextLayout& layout, int width) const;
};
