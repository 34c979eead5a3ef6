#pragma once

#include <QHeaderView>
#include <QMargins>

#include <optional>

// A table header whose section titles are drawn inside text insets (the device table).
class CustomTableHeaderCell : public QHeaderView {
    Q_OBJECT

  public:
    explicit CustomTableHeaderCell(Qt::Orientation orientation = Qt::Horizontal,
                                   QWidget* parent = nullptr);

    // None at creation: titles are drawn in the plain title rectangle.
    void setTextInsets(std::optional<QMargins> insets);
    const std::optional<QMargins>& textInsets() const { return textInsets_; }

    // Where the title of the section at `sectionRect` is drawn: the plain title rectangle,
    // shrunk by the insets when there are some.
    QRect titleRect(const QRect& sectionRect) const;

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

  private:
    std::optional<QMargins> textInsets_;
};
