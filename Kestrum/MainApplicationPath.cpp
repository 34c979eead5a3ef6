/*
 * Turns the launcher's absolute path into the application's: its last three components give way to
 * bin and the executable name.
 */
#include "MainApplicationPath.h"

#include "Identifiers.h"

#include <QStringList>

std::optional<QString> mainApplicationPath(const QString& launcherPath) {
    if (!launcherPath.startsWith(QLatin1Char('/'))) return std::nullopt;
    QStringList components = launcherPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty parts are skipped, so /a//b/c/d still counts four components.
    if (components.size() <= 3) return std::nullopt;
    components.resize(components.size() - 3);
    components << QStringLiteral("bin") << Identifiers::mainExecutableName;
    return QLatin1Char('/') + components.join(QLatin1Char('/'));
}
