#include "velory/ui/MnemonicText.h"

namespace velory::app {

QString withLiteralAmpersands(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool hasMnemonicMark(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            ++i;  // "&&" is a literal "&"
            continue;
        }
        return true;  // even a lone "&" at the end is swallowed when drawn
    }
    return false;
}

}  // namespace velory::app
