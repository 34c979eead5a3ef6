#pragma once

#include "Common/UI/StyledText.h"

#include <QWidget>

class QLabel;

// A settings row: a title in the semibold face beside a detail text. Both wrap; outside
// texts are shown as plain text.
class TitleDetailView : public QWidget {
    Q_OBJECT

  public:
    // The title label shows `title` + `titleSuffix`; with `titleWidth` above 0 it is that
    // wide, else the row shares its width out.
    TitleDetailView(const QString& title, const QString& detail, const QString& titleSuffix,
                    qreal titleWidth, qreal spacing, TextAlignment titleAlignment,
                    QWidget* parent = nullptr);

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }

  private:
    QLabel* titleLabel_;
    QLabel* detailLabel_;
};

// The label alignment of a text alignment, at the top of the row.
Qt::Alignment rowLabelAlignment(TextAlignment alignment);
