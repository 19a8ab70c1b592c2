/*
 * Escapes &, < and > as entities and turns C0 and C1 control characters other than tab into \xNN
 * marks; every other character passes unchanged.
 */
#include "toolkit/HtmlText.h"

namespace toolkit {

QString HtmlText(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('&')) {
            out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
        } else if ((u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F)) {
            // Upper-case hex padded to two digits: a CR (0x0D) becomes \x0D.
            out += QStringLiteral("\\x") +
                   QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace toolkit
