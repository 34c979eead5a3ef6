#include "Platform/Fonts.h"

#include "Platform/Bundle.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

struct FaceName {
    QString family;
    QString style;
};

FaceName splitName(const QString& postScriptName) {
    const qsizetype dash = postScriptName.lastIndexOf(QLatin1Char('-'));
    if (dash < 0) return {postScriptName, QString()};
    return {postScriptName.left(dash), postScriptName.mid(dash + 1)};
}

QFont::Weight weightOfStyle(const QString& style) {
    if (style.contains(QLatin1String("Bold"), Qt::CaseInsensitive)) return QFont::Bold;
    if (style.contains(QLatin1String("Medium"), Qt::CaseInsensitive)) return QFont::Medium;
    if (style.contains(QLatin1String("Light"), Qt::CaseInsensitive)) return QFont::Light;
    return QFont::Normal;
}

}  // namespace

QFont systemFont(qreal size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

bool hasFontNamed(const QString& postScriptName) {
    const FaceName face = splitName(postScriptName);
    if (!QFontDatabase::hasFamily(face.family)) return false;
    return face.style.isEmpty() || QFontDatabase::styles(face.family).contains(face.style);
}

QFont fontNamed(const QString& postScriptName, qreal size) {
    const FaceName face = splitName(postScriptName);
    if (!hasFontNamed(postScriptName)) return systemFont(size, weightOfStyle(face.style));
    QFont font = QFontDatabase::font(face.family, face.style, qRound(size));
    font.setPixelSize(qRound(size));
    return font;
}

void registerBundleFonts(const Bundle& bundle) {
    for (const QString& path : bundle.fontFiles()) QFontDatabase::addApplicationFont(path);
}
