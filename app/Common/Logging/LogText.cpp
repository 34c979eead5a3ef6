#include "Common/Logging/LogText.h"

#include "loxo/proto/utf8.hpp"

QString escapedLogText(QStringView text) {
    // A lone surrogate has no UTF-8 form; Qt writes it as a replacement character.
    const QByteArray bytes = text.toUtf8();
    const std::string escaped =
        loxo::utf8::escape_controls(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromStdString(escaped);
}
