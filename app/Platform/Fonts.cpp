#include "Platform/Fonts.h"

#include "Platform/Bundle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <cstdlib>
#include <optional>
#include <utility>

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

// A weight that `family` really has, for `wanted`: a weight between two of its faces is
// drawn in the nearer one, and a medium would then look like the book text it should stand
// out from. Away from normal, the nearest face at least as far from normal as wanted, else
// the farthest there is on that side; `wanted` itself when the family has none there.
QFont::Weight weightTheFamilyHas(const QString& family, QFont::Weight wanted) {
    if (wanted == QFont::Normal) return wanted;
    const bool heavier = wanted > QFont::Normal;
    const auto farEnough = [&](int weight) {
        return heavier ? weight >= wanted : weight <= wanted;
    };
    // Ordered by: far enough first, then by distance to the weight wanted.
    const auto rank = [&](int weight) {
        return std::pair(!farEnough(weight), std::abs(weight - int(wanted)));
    };
    std::optional<int> best;
    for (const QString& style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style)) continue;
        const int weight = QFontDatabase::weight(family, style);
        if (heavier ? weight <= QFont::Normal : weight >= QFont::Normal) continue;
        if (!best || rank(weight) < rank(*best)) best = weight;
    }
    return best ? QFont::Weight(*best) : wanted;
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
    if (!hasFontNamed(postScriptName)) {
        QFont standIn = systemFont(size);
        standIn.setWeight(
            weightTheFamilyHas(QFontInfo(standIn).family(), weightOfStyle(face.style)));
        return standIn;
    }
    QFont font = QFontDatabase::font(face.family, face.style, qRound(size));
    font.setPixelSize(qRound(size));
    return font;
}

void registerBundleFonts(const Bundle& bundle) {
    for (const QString& path : bundle.fontFiles()) QFontDatabase::addApplicationFont(path);
}
