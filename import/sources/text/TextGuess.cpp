/*
 * Turns a sniff of a text file into an import setup, and describes the result.
 * vaccoraGuessTextSetup runs the sniffer and writes the encoding and the lines to skip into the
 * current kind's options, plus the delimiter and quote for CSV. It copies four format fields,
 * names the columns and rebuilds the kind's map from the field pairing. vaccoraDescribeTextGuess
 * reads that setup and guess back as lines of text. It expects the same field list that built the
 * guess, since Pairs is indexed by it.
 */
#include "import/sources/text/TextGuess.h"

#include "import/common/FieldNames.h"
#include "import/engine/ImportKind.h"
#include "import/sources/text/ImportASCII.h"

namespace {

// Blank characters are given as words, and a null character, such as a delimiter the sniffer did
// not find, reads "none"; any other character is shown in double quotes.
QString charText(QChar c)
{
    if (c == u'\t') return QStringLiteral("TAB");
    if (c == u' ') return QStringLiteral("SPACE");
    if (c.isNull()) return QStringLiteral("none");
    return QStringLiteral("\"%1\"").arg(c);
}

}  // namespace

TTextGuess vaccoraGuessTextSetup(TImportSetup& setup, const QStringList& fields, const TImportFormats& desktop)
{
    if (setup.Kind != aiCSV && setup.Kind != aiTXT)
        throw EImportError(QStringLiteral("Only text files (CSV, TXT) are set up from the file alone"));
    const bool fixed = setup.Kind == aiTXT;
    TTextGuess g;
    g.Sniff = vaccoraSniffTextFile(setup.FileName, desktop, fixed);
    const TTextSniff& s = g.Sniff;
    TImportKindSetup& k = setup.Current();
    k.Options.insert(ImportOption::Encoding, QString::number(int(s.Encoding)));
    k.Options.insert(ImportOption::SkipLines, QString::number(s.SkipLines));
    // A delimiter is written only when the sniff found one, so otherwise the kind keeps the
    // delimiter it had; the quote is always written.
    if (!fixed) {
        if (!s.Delimiter.isNull()) k.Options.insert(TImportASCII::kDelimiter, QString(s.Delimiter));
        k.Options.insert(TImportASCII::kQuote, QString(s.Quote));
    } else {
        setup.AutoTrimValue = true;  // fixed-width values stand between blanks
    }
    setup.Formats.DecimalSeparator = s.Formats.DecimalSeparator;
    setup.Formats.ThousandSeparator = s.Formats.ThousandSeparator;
    setup.Formats.ShortDateFormat = s.Formats.ShortDateFormat;
    setup.Formats.DateSeparator = s.Formats.DateSeparator;

    // Fixed-width files count the column runs found on the lines; delimited files count the modal
    // field count of the records.
    const int columns = fixed ? int(s.FixedColumns.size()) : s.Columns;
    if (s.Header) {
        g.Columns = s.Names;
    } else {
        for (int i = 0; i < columns; ++i) g.Columns << QString::number(i + 1);
    }
    // names pair by name only (a column whose name is no field stays
    // unused); without names, columns pair by position
    g.Pairs = vaccoraPairFieldNames(fields, g.Columns, !s.Header);
    k.Map.clear();
    for (int f = 0; f < fields.size(); ++f) {
        const int c = g.Pairs[size_t(f)];
        // A pairing outside the known columns, such as -1 or a header name beyond the modal count,
        // leaves the field without a locator.
        if (c < 0 || c >= columns) continue;
        // Fixed-width locators give start and length, for example "10;5"; delimited locators give
        // the 1-based column, so column index 2 becomes "3".
        const QString locator =
            fixed ? QStringLiteral("%1;%2").arg(s.FixedColumns[size_t(c)].Start).arg(s.FixedColumns[size_t(c)].Length)
                  : QString::number(c + 1);
        k.SetLocator(fields[f], locator);
    }
    return g;
}

QStringList vaccoraDescribeTextGuess(const TImportSetup& setup, const TTextGuess& g, const QStringList& fields)
{
    const TTextSniff& s = g.Sniff;
    QStringList lines;
    QString kind = QStringLiteral("%1, encoding %2")
                       .arg(vaccoraImportKindCaption(setup.Kind), vaccoraCharsetDisplayText(s.Encoding));
    if (setup.Kind == aiCSV)
        kind += QStringLiteral(", delimiter %1, quote %2").arg(charText(s.Delimiter), charText(s.Quote));
    lines << kind;
    lines << (s.Header ? QStringLiteral("First row has field names (%1 line(s) skipped)").arg(s.SkipLines)
                       : QStringLiteral("No row of field names: columns mapped by position"));
    lines << QStringLiteral("Decimal separator %1%2, short date format %3 (date separator %4)%5")
                 .arg(charText(setup.Formats.DecimalSeparator),
                      s.DecimalDetected ? QString() : QStringLiteral(" (not shown by the values)"),
                      setup.Formats.ShortDateFormat, charText(setup.Formats.DateSeparator),
                      s.DateDetected ? QString() : QStringLiteral(" (no dates in the values)"));
    QStringList unmapped;
    // Marks the columns some field takes, so that the rest can be listed as unused further down.
    std::vector<bool> used(size_t(g.Columns.size()), false);
    for (int f = 0; f < fields.size(); ++f) {
        const int c = g.Pairs[size_t(f)];
        if (c < 0 || c >= g.Columns.size()) {
            unmapped << fields[f];
            continue;
        }
        used[size_t(c)] = true;
        // Shows the locator stored in the setup, not one worked out again from the pairing.
        const QString locator = setup.Current().Locator(fields[f]);
        lines << (s.Header ? QStringLiteral("  %1 = %2 (\"%3\")").arg(fields[f], locator, g.Columns[c])
                           : QStringLiteral("  %1 = %2").arg(fields[f], locator));
    }
    if (!unmapped.isEmpty()) lines << QStringLiteral("Not mapped: %1").arg(unmapped.join(QStringLiteral(", ")));
    QStringList unused;
    for (int c = 0; c < g.Columns.size(); ++c)
        if (!used[size_t(c)]) unused << (s.Header ? QStringLiteral("\"%1\"").arg(g.Columns[c]) : g.Columns[c]);
    if (!unused.isEmpty()) lines << QStringLiteral("Columns not used: %1").arg(unused.join(QStringLiteral(", ")));
    return lines;
}
