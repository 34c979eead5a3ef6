#pragma once

#include <QFont>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

// Metrics (device-independent pixels) and fonts of the About window.
namespace AboutStyle {
inline constexpr int windowWidth = 320;
inline constexpr int windowHeight = 564;
inline constexpr int logoTopInset = 20;
inline constexpr int logoGap = 12;
inline constexpr int logoHeight = 41;
inline constexpr int logoWidth = 105;
inline constexpr int sectionSpacing = 32;
inline constexpr int sideInset = 8;
inline constexpr int linksTrailingInset = 16;
inline constexpr int footerSpacing = 16;
const QFont& textFont();   // "Gotham-Book", 13
const QFont& boldFont();   // "Gotham-Bold" at the size of the book face
const QFont& smallFont();  // "Gotham-Book", 12
}  // namespace AboutStyle

// The About window's content: the maker's logo, the acknowledgements, the links to the
// privacy policy and the terms, the check for updates, the version and the notice line.
class AboutView final : public QWidget {
    Q_OBJECT

  public:
    explicit AboutView(QWidget* parent = nullptr);

    // https://<the maker's web host>/application/privacypolicy and .../application/terms.
    static QUrl privacyPolicyURL();
    static QUrl termsURL();
    // "Version: 1.2 (345)".
    static QString versionText();

    QTextBrowser* acknowledgementsView() const { return acknowledgements_; }
    QLabel* versionLabel() const { return versionLabel_; }

  private:
    QWidget* makeAcknowledgements();
    QWidget* makeLinks();
    QWidget* makeFooter();

    QTextBrowser* acknowledgements_ = nullptr;
    QLabel* versionLabel_ = nullptr;
};
