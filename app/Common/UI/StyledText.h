#pragma once

#include "Common/UI/TextRanges.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

class QLabel;
class QTextDocument;

enum class TextAlignment { left = 0, right = 1, center = 2, justified = 3, natural = 4 };
enum class LineBreakMode {
    wordWrapping,
    charWrapping,
    clipping,
    truncatingHead,
    truncatingTail,
    truncatingMiddle
};
enum class WritingDirection { natural = -1, leftToRight = 0, rightToLeft = 1 };

// How the lines and paragraphs of a text are laid out. Build it with designated
// initialisers, giving only what differs from the defaults:
//   ParagraphStyle{.lineSpacing = 8, .alignment = TextAlignment::center}
struct ParagraphStyle {
    qreal lineSpacing = 0;
    qreal paragraphSpacing = 0;
    TextAlignment alignment = TextAlignment::natural;
    qreal headIndent = 0;
    qreal tailIndent = 0;  // <= 0: inset from the trailing edge
    qreal firstLineHeadIndent = 0;
    qreal minimumLineHeight = 0;
    qreal maximumLineHeight = 0;
    LineBreakMode lineBreakMode = LineBreakMode::wordWrapping;
    WritingDirection baseWritingDirection = WritingDirection::natural;
    qreal lineHeightMultiple = 0;
    qreal paragraphSpacingBefore = 0;
    float hyphenationFactor = 0;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

enum class TextAttribute { font, foregroundColor, paragraphStyle, link, underlineStyle };
// QFont for font, QColor for foregroundColor, ParagraphStyle, QString (address) for link,
// int (0 none, 1 single) for underlineStyle.
using TextAttributeValue = std::variant<QFont, QColor, ParagraphStyle, QString, int>;

// A text with attributes on ranges of it (ranges in UTF-16 code units). An attribute added
// over a range replaces that attribute there and leaves the others.
class StyledText {
  public:
    StyledText() = default;
    explicit StyledText(QString text) : text_(std::move(text)) {}
    // The text with, over its whole length, the font and colour when given and always a
    // paragraph style with the alignment and spacings.
    StyledText(QString text, std::optional<QFont> font, std::optional<QColor> color,
               TextAlignment alignment, qreal lineSpacing, qreal paragraphSpacing);

    // A single line feed without attributes, for joining paragraphs.
    static const StyledText& newLine();

    const QString& string() const { return text_; }
    qsizetype length() const { return text_.size(); }

    void addAttribute(TextAttribute name, const TextAttributeValue& value, TextRange range);
    // Adds the attribute on every occurrence of `substring`; no occurrence changes nothing.
    void addAttribute(TextAttribute name, const TextAttributeValue& value,
                      QStringView toAllOccurrencesOf);
    void addAttributes(const std::map<TextAttribute, TextAttributeValue>& attributes,
                       QStringView toAllOccurrencesOf);
    void append(const StyledText& other);

    // The value of the attribute at that position, when it has one.
    std::optional<TextAttributeValue> attribute(TextAttribute name, qsizetype position) const;

    // Lays the text out into a rich-text document, replacing its contents.
    void render(QTextDocument& document) const;
    QString toHtml() const;

  private:
    struct Run {
        TextRange range;
        TextAttribute name;
        TextAttributeValue value;
    };

    QString text_;
    std::vector<Run> runs_;  // later runs win where they overlap earlier ones
};

// Shows the styled text in the label (as rich text made from it, never guessed from it).
void setStyledText(QLabel& label, const StyledText& text);
