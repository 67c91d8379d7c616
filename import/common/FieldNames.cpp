/*
 * Builds a comparison key for field names that ignores case, separators and accents, and uses it
 * to pair destination fields with source columns. Name matches come first, and an optional
 * fallback pairs the remaining fields by position.
 */
#include "import/common/FieldNames.h"

#include <QHash>

namespace {

// Letters whose diacritic is part of the letter (no canonical decomposition).
QString plainLetter(char32_t c)
{
    // Any other character gives an empty string, which the caller takes as "keep the character as
    // it is"; "ß" is the only entry that becomes two letters.
    switch (c) {
    case U'ł':
        return QStringLiteral("l");
    case U'Ł':
        return QStringLiteral("L");
    case U'đ':
        return QStringLiteral("d");
    case U'Đ':
        return QStringLiteral("D");
    case U'ø':
        return QStringLiteral("o");
    case U'Ø':
        return QStringLiteral("O");
    case U'ß':
        return QStringLiteral("ss");
    case U'ı':
        return QStringLiteral("i");
    case U'ħ':
        return QStringLiteral("h");
    case U'Ħ':
        return QStringLiteral("H");
    default:
        return QString();
    }
}

// The characters a key leaves out: "_", "-", ".", any Unicode space, and the no-break space
// U+00A0.
bool ignored(char32_t c) { return c == U'_' || c == U'-' || c == U'.' || QChar::isSpace(c) || c == 0xA0; }

}  // namespace

QString vaccoraFieldNameKey(QStringView name)
{
    // Decomposition splits an accented letter into its base letter and a combining mark. So
    // "Žďár_nad" becomes Z, caron, d, caron, a, acute, r, _, n, a, d, and after the marks and "_"
    // are dropped and the text is case-folded it yields "zdarnad".
    const QString decomposed = name.toString().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4()) {
        if (ignored(c)) continue;
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        const QString plain = plainLetter(c);
        if (!plain.isEmpty())
            key += plain;
        else
            key += QString::fromUcs4(&c, 1);
    }
    // Folding after the loop also folds the letters that plainLetter produced.
    return key.toCaseFolded();
}

std::vector<int> vaccoraPairFieldNames(const QStringList& destination, const QStringList& source, bool byPosition)
{
    std::vector<int> pairs(size_t(destination.size()), -1);
    std::vector<bool> taken(size_t(source.size()), false);
    QMultiHash<QString, int> byKey;
    for (qsizetype i = source.size() - 1; i >= 0; --i) {  // values() lists the last inserted first
        const QString k = vaccoraFieldNameKey(source[i]);
        if (!k.isEmpty()) byKey.insert(k, int(i));
    }
    for (qsizetype d = 0; d < destination.size(); ++d) {
        const QString k = vaccoraFieldNameKey(destination[d]);
        if (k.isEmpty()) continue;
        // Because of the reversed insertion, values(k) lists source indices in ascending order, so
        // a field takes the earliest free column. With source "Den", "den" and destination "DEN",
        // "Den", field 0 gets column 0 and field 1 gets column 1.
        for (int s : byKey.values(k)) {
            if (!taken[size_t(s)]) {
                pairs[size_t(d)] = s;
                taken[size_t(s)] = true;
                break;
            }
        }
    }
    // This runs only after every name match is made, so a column claimed by name is never reused
    // by position.
    if (byPosition)
        for (qsizetype d = 0; d < destination.size() && d < source.size(); ++d)
            if (pairs[size_t(d)] < 0 && !taken[size_t(d)]) {
                pairs[size_t(d)] = int(d);
                taken[size_t(d)] = true;
            }
    return pairs;
}
