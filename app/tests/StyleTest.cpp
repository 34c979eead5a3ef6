/*
 * Checks the bundle's version texts, images and resources, the fallback sizes and weights of the
 * brand fonts, and the exact components of the style colours. Font weight is judged by rendering:
 * ink draws a sample on a white grayscale image and sums how far each pixel is from white, so a
 * heavier face scores higher. The font cases depend on which of the brand's faces are installed,
 * and they skip or narrow their checks to match.
 */
#include "Common/UI/StyleColors.h"
#include "Common/UI/StyleConstants.h"
#include "Platform/Bundle.h"
#include "Platform/Fonts.h"
#include "Platform/Images.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// How much darkness `text` puts on white in `font`: a heavier face puts more.
qint64 ink(const QFont& font, const QString& text) {
    // Eight bits of gray per pixel, so each pixel adds 0 for white up to 255 for black; 400 by 40
    // pixels caps the sum at 16,000 × 255 = 4,080,000.
    QImage image(400, 40, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        // The painter lives in its own scope, so it ends and finishes drawing before the pixels
        // are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    qint64 darkness = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) darkness += 255 - row[x];
    }
    return darkness;
}

TEST(BundleInfo, VersionTextsOnlyFromTextValues) {
    const Bundle noBuild(":/none", {{Bundle::kShortVersionKey, "2.1.0"}});
    EXPECT_EQ(noBuild.shortVersion(), "2.1.0");
    EXPECT_EQ(noBuild.buildVersion(), "");
    // Only text values count: the number 2 under the short version key gives an empty short
    // version, while the text "77" still reads as the build version.
    const Bundle numeric(":/none",
                         {{Bundle::kShortVersionKey, 2}, {Bundle::kBuildVersionKey, "77"}});
    EXPECT_EQ(numeric.shortVersion(), "");
    EXPECT_EQ(numeric.buildVersion(), "77");
}

TEST(BundleInfo, MainBundleCarriesThisBuild) {
    const Bundle& main = Bundle::main();
    EXPECT_FALSE(main.shortVersion().isEmpty());
    EXPECT_FALSE(main.buildVersion().isEmpty());
    // The source revision is expected to be exactly eight characters long.
    EXPECT_EQ(main.infoString(Bundle::kSourceRevisionKey).size(), 8);
    EXPECT_FALSE(imageNamed("tessaly-on-icon").isNull());
    EXPECT_FALSE(imageNamed("tessaly-off-icon").isNull());
    EXPECT_TRUE(imageNamed("no-such-image").isNull());
    EXPECT_TRUE(main.pathForImage("no-such-image").isEmpty());
    ASSERT_TRUE(main.acknowledgements());
    EXPECT_TRUE(main.acknowledgements()->contains("Third party licenses:"));
    EXPECT_FALSE(main.pathForResource("en", "lproj").isEmpty());
}

// The privacy page's headlines are set in the medium face, its text in the book face. In the
// stand-in for a missing face the difference must show: a weight between the family's
// book and bold weights would be drawn in the book face.
TEST(StyleFonts, AMissingMediumFaceStandsOutFromTheBookFaceInItsStandIn) {
    if (hasFontNamed("Gotham-Medium")) GTEST_SKIP() << "the brand's medium face is installed";
    const QFont book = fontNamed("Gotham-Book", 12);
    const QFont medium = fontNamed("Gotham-Medium", 12);
    const QString headline = QStringLiteral("We never sell your data.");
    // The medium text must leave more than 5% more ink. If the book face scores 200,000, then
    // 200,000 × 21 / 20 = 210,000, so the medium face needs at least 210,001. Integer arithmetic
    // keeps the threshold exact.
    EXPECT_GT(ink(medium, headline), ink(book, headline) * 21 / 20);
}

TEST(StyleFonts, BrandFacesFallBackToTheSameSize) {
    EXPECT_EQ(StyleConstants::brandFont().pixelSize(), 12);
    EXPECT_EQ(StyleConstants::brandBoldFont().pixelSize(), StyleConstants::brandFont().pixelSize());
    if (!hasFontNamed("Gotham-Bold")) {
        EXPECT_EQ(StyleConstants::brandBoldFont().weight(), QFont::Bold);
    }
    EXPECT_EQ(fontNamed("NoSuchFace-Medium", 17).pixelSize(), 17);
    EXPECT_EQ(StyleConstants::titleFont().pixelSize(), 14);
    EXPECT_EQ(StyleConstants::titleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(StyleConstants::buttonFont().pixelSize(), 13);
    EXPECT_EQ(&StyleConstants::textFont(), &StyleConstants::textFont());  // made once
}

TEST(StyleColors, ExactComponents) {
    struct Case {
        const QColor& color;
        float red, green, blue;
    } cases[] = {
        {StyleColors::gray(), 0.52f, 0.52f, 0.52f},
        {StyleColors::blue(), 0.16078432f, 0.4745098f, 0.61960787f},
        {StyleColors::red(), 0.9019608f, 0.23921569f, 0.20392157f},
        {StyleColors::pink(), 0.9356236f, 0.08747622f, 0.5452967f},
    };
    // QColor keeps 16 bits per component.
    constexpr double kPrecision = 0.5 / 65535;
    // Each tolerance is half a 16-bit step, about 0.0000076, so a component passes only when the
    // stored value is the nearest one to the expected fraction. Alpha must be exactly opaque.
    for (const auto& c : cases) {
        EXPECT_NEAR(c.color.redF(), c.red, kPrecision);
        EXPECT_NEAR(c.color.greenF(), c.green, kPrecision);
        EXPECT_NEAR(c.color.blueF(), c.blue, kPrecision);
        EXPECT_EQ(c.color.alphaF(), 1.0f);
    }
}

}  // namespace
