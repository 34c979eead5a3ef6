/*
 * Loads bundle images as icons and makes tinted copies that keep each image's shape but take a
 * single colour.
 */
#include "Platform/Images.h"

#include <QPainter>
#include <QPixmap>

QIcon imageNamed(const QString& name, const Bundle& bundle) {
    const QString path = bundle.pathForImage(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon templateImage(const QIcon& image, const QColor& color, QSize size) {
    if (image.isNull()) return {};
    QIcon tinted;
    // One pixmap at each device pixel ratio. SourceIn keeps every pixel's alpha from the image and
    // takes its colour from the fill.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap = image.pixmap(size, scale);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(), pixmap.size()), color);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}
