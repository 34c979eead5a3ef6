/*
 * Stores a string plus an ordered list of attribute runs, each with a clamped range and one value;
 * lookups scan from the newest run, so later runs override earlier ones. render cuts the text at
 * every run boundary and writes each piece with the character format found at its start. It then
 * gives each paragraph the style found at its first character. toHtml renders into a temporary
 * document, and setStyledText puts that HTML into a label as rich text.
 */
#include "Common/UI/StyledText.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <set>

namespace {

Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::left:
            // AlignAbsolute keeps left and right fixed in right-to-left layouts; natural uses the
            // leading edge, which follows the direction.
            return Qt::AlignLeft | Qt::AlignAbsolute;
        case TextAlignment::right:
            return Qt::AlignRight | Qt::AlignAbsolute;
        case TextAlignment::center:
            return Qt::AlignHCenter;
        case TextAlignment::justified:
            return Qt::AlignJustify;
        case TextAlignment::natural:
            return Qt::AlignLeading;
    }
    // Reached only for a value outside the enum.
    return Qt::AlignLeading;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style) {
    QTextBlockFormat format;
    format.setAlignment(qtAlignment(style.alignment));
    // A fixed line spacing wins over a multiple. The multiple becomes a percentage: 1.5 gives a
    // proportional height of 150.
    if (style.lineSpacing > 0) {
        format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    } else if (style.lineHeightMultiple > 0) {
        format.setLineHeight(style.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    }
    format.setTopMargin(style.paragraphSpacingBefore);
    format.setBottomMargin(style.paragraphSpacing);
    format.setLeftMargin(style.headIndent);
    // The text indent is relative to the left margin: headIndent 10 and firstLineHeadIndent 25
    // give margin 10 and indent 15, so the first line starts at 25.
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    // Only a negative tailIndent insets: -12 becomes a right margin of 12; zero or positive leaves
    // no margin.
    if (style.tailIndent < 0) format.setRightMargin(-style.tailIndent);
    // Natural leaves the direction to the document.
    if (style.baseWritingDirection != WritingDirection::natural)
        format.setLayoutDirection(style.baseWritingDirection == WritingDirection::rightToLeft
                                      ? Qt::RightToLeft
                                      : Qt::LeftToRight);
    return format;
}

}  // namespace

StyledText::StyledText(QString text, std::optional<QFont> font, std::optional<QColor> color,
                       TextAlignment alignment, qreal lineSpacing, qreal paragraphSpacing)
    : text_(std::move(text)) {
    // Every attribute from the constructor spans the whole text; the paragraph style is added even
    // when all its values are defaults.
    const TextRange all{0, text_.size()};
    if (font) addAttribute(TextAttribute::font, *font, all);
    if (color) addAttribute(TextAttribute::foregroundColor, *color, all);
    addAttribute(TextAttribute::paragraphStyle,
                 ParagraphStyle{.lineSpacing = lineSpacing,
                                .paragraphSpacing = paragraphSpacing,
                                .alignment = alignment},
                 all);
}

const StyledText& StyledText::newLine() {
    static const StyledText line(QStringLiteral("\n"));
    return line;
}

void StyledText::addAttribute(TextAttribute name, const TextAttributeValue& value,
                              TextRange range) {
    // Ranges are clipped to the text. With length 10, {8, 5} becomes {8, 2}, and {12, 3} becomes
    // {10, 0}, which is dropped; a negative location becomes 0.
    range.location = std::clamp<qsizetype>(range.location, 0, text_.size());
    range.length = std::clamp<qsizetype>(range.length, 0, text_.size() - range.location);
    if (range.length > 0) runs_.push_back({range, name, value});
}

void StyledText::addAttribute(TextAttribute name, const TextAttributeValue& value,
                              QStringView toAllOccurrencesOf) {
    for (const TextRange& range : ranges(text_, toAllOccurrencesOf))
        addAttribute(name, value, range);
}

void StyledText::addAttributes(const std::map<TextAttribute, TextAttributeValue>& attributes,
                               QStringView toAllOccurrencesOf) {
    // Attributes are applied in the map's key order, the enum order.
    for (const auto& [name, value] : attributes) addAttribute(name, value, toAllOccurrencesOf);
}

void StyledText::append(const StyledText& other) {
    // The other text's runs are shifted by the old length. Appending "ab" with a run at {0, 1}
    // onto "xyz" gives a run at {3, 1}.
    const qsizetype offset = text_.size();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
}

std::optional<TextAttributeValue> StyledText::attribute(TextAttribute name,
                                                        qsizetype position) const {
    // Newest first, so the last added run covering the position decides.
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run)
        if (run->name == name && position >= run->range.location && position < run->range.end())
            return run->value;
    return std::nullopt;
}

void StyledText::render(QTextDocument& document) const {
    document.clear();
    // Cut the text where any run starts or ends, and at each line feed, so that every piece
    // has one set of attributes.
    std::set<qsizetype> cuts{0, text_.size()};
    for (const Run& run : runs_) {
        cuts.insert(run.range.location);
        cuts.insert(run.range.end());
    }
    QTextCursor cursor(&document);
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const qsizetype from = *it;
        QTextCharFormat format;
        // No run boundary falls inside a piece, so a value looked up at its start holds for all of
        // it. Each value must hold the type the header lists for its attribute, or std::get throws
        // std::bad_variant_access.
        if (auto font = attribute(TextAttribute::font, from))
            format.setFont(std::get<QFont>(*font));
        if (auto color = attribute(TextAttribute::foregroundColor, from))
            format.setForeground(std::get<QColor>(*color));
        if (auto link = attribute(TextAttribute::link, from)) {
            format.setAnchor(true);
            format.setAnchorHref(std::get<QString>(*link));
        }
        if (auto underline = attribute(TextAttribute::underlineStyle, from))
            format.setFontUnderline(std::get<int>(*underline) != 0);
        cursor.insertText(text_.mid(from, *std::next(it) - from), format);
    }
    // Positions in the document equal positions in the text (a line feed becomes one
    // paragraph separator), so each paragraph takes the style at its first character.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const auto style = attribute(TextAttribute::paragraphStyle, block.position());
        // Paragraphs without a style keep the document's default block format.
        if (!style) continue;
        QTextCursor(block).setBlockFormat(blockFormat(std::get<ParagraphStyle>(*style)));
    }
}

QString StyledText::toHtml() const {
    QTextDocument document;
    render(document);
    return document.toHtml();
}

void setStyledText(QLabel& label, const StyledText& text) {
    // The format is set before the text, so the HTML is shown as rich text.
    label.setTextFormat(Qt::RichText);
    label.setText(text.toHtml());
}
