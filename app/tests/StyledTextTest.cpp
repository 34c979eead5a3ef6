/*
 * Tests the styled-text type in four areas: the paragraph style it keeps without a font or colour,
 * highlighting each occurrence of a substring, joining paragraphs with the newline text, and
 * showing it in a label. Each case reads attributes back by character position and also checks
 * what the text produces when rendered into a QTextDocument or turned into HTML. Together these
 * hold the stored attribute runs and their rendering to agree.
 */
#include "Common/UI/StyleColors.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/StyledText.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(StyledText, ConstructorWithoutFontOrColourStillSetsParagraphStyle) {
    // With no font or colour given, only the paragraph style is set. It is read at the last
    // character to show that it reaches the end of the text.
    const StyledText text("Two\nlines", std::nullopt, std::nullopt, TextAlignment::center,
                          StyleConstants::lineSpacing, 3);
    EXPECT_FALSE(text.attribute(TextAttribute::font, 0));
    EXPECT_FALSE(text.attribute(TextAttribute::foregroundColor, 0));
    const auto style = text.attribute(TextAttribute::paragraphStyle, text.length() - 1);
    ASSERT_TRUE(style);
    // The expected line spacing of 8 is what StyleConstants::lineSpacing must come to.
    EXPECT_EQ(std::get<ParagraphStyle>(*style),
              (ParagraphStyle{
                  .lineSpacing = 8, .paragraphSpacing = 3, .alignment = TextAlignment::center}));

    QTextDocument document;
    text.render(document);
    // The newline in "Two\nlines" splits the document into two blocks. Each block must carry the
    // same format: centred, line height 8 and bottom margin 3.
    ASSERT_EQ(document.blockCount(), 2);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(block.blockFormat().lineHeight(), 8);
        EXPECT_EQ(block.blockFormat().bottomMargin(), 3);
    }
}

TEST(StyledText, HighlightsEveryOccurrence) {
    StyledText text("Your Internet is private. Stay private.", StyleConstants::brandFont(),
                    StyleColors::gray(), TextAlignment::natural, StyleConstants::lineSpacing, 0);
    text.addAttributes({{TextAttribute::font, StyleConstants::brandBoldFont()},
                        {TextAttribute::foregroundColor, StyleColors::blue()}},
                       u"private");
    // The two occurrences of "private" span positions 17–23 and 31–37. Their first and last
    // characters must carry both the blue colour and the bold font.
    for (qsizetype at : {17, 23, 31, 37}) {
        EXPECT_EQ(std::get<QColor>(*text.attribute(TextAttribute::foregroundColor, at)),
                  StyleColors::blue())
            << at;
        EXPECT_EQ(std::get<QFont>(*text.attribute(TextAttribute::font, at)),
                  StyleConstants::brandBoldFont());
    }
    // The characters just outside each occurrence keep the base gray: the first character, the
    // space at 16 and the full stops at 24 and 38.
    for (qsizetype at : {0, 16, 24, 38})
        EXPECT_EQ(std::get<QColor>(*text.attribute(TextAttribute::foregroundColor, at)),
                  StyleColors::gray())
            << at;

    const StyledText before = text;
    // A substring that does not occur adds nothing: there is no underline at position 0, and the
    // HTML matches the copy taken before.
    text.addAttribute(TextAttribute::underlineStyle, 1, u"absent");
    EXPECT_FALSE(text.attribute(TextAttribute::underlineStyle, 0));
    EXPECT_EQ(text.toHtml(), before.toHtml());
}

TEST(StyledText, NewLineJoinsParagraphs) {
    EXPECT_EQ(StyledText::newLine().string(), "\n");
    StyledText joined("First", std::nullopt, std::nullopt, TextAlignment::left, 0, 0);
    joined.append(StyledText::newLine());
    joined.append(
        StyledText("Second", std::nullopt, StyleColors::red(), TextAlignment::right, 0, 0));
    EXPECT_EQ(joined.string(), "First\nSecond");
    // Position 6 is the "S" of "Second", so its red survives the append. Position 5, the newline,
    // has no colour.
    EXPECT_EQ(std::get<QColor>(*joined.attribute(TextAttribute::foregroundColor, 6)),
              StyleColors::red());
    EXPECT_FALSE(joined.attribute(TextAttribute::foregroundColor, 5));

    QTextDocument document;
    joined.render(document);
    EXPECT_EQ(document.toPlainText(), "First\nSecond");
    // The last block comes from the appended text and keeps its own right alignment, which renders
    // as absolute right.
    EXPECT_EQ(document.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight | Qt::AlignAbsolute);
}

TEST(StyledText, LabelShowsOutsideTextLiterally) {
    QLabel label;
    const StyledText text("<b>not bold</b> & more", std::nullopt, StyleColors::pink(),
                          TextAlignment::center, 8, 0);
    // Markup in the string must appear as plain characters. The label's text, parsed back as HTML,
    // must give the original string.
    setStyledText(label, text);
    label.adjustSize();
    label.show();
    QTextDocument shown;
    shown.setHtml(label.text());
    EXPECT_EQ(shown.toPlainText(), "<b>not bold</b> & more");
    // Grabbing the shown label checks that it can be painted.
    EXPECT_FALSE(label.grab().isNull());
}

}  // namespace
