/*
 * Registers four import kinds with the engine: fixed-width text, CSV, Word 2007 and ODT, each with
 * its extension, file filter, preference, map and option section names, option keys with defaults,
 * and a factory for its engine. The text and CSV kinds both build a TImportASCII; the text kind
 * sets Comma to 0 so it reads fixed width, and its map lines must be "start;length" locators,
 * while CSV map lines must be positive numbers. CSV also gets a preview grid fed by csvPreview,
 * which opens the file through vaccoraOpenTextFile with the stored encoding and splits the first
 * records by the stored delimiter and quote.
 */
#include "import/sources/text/TextSources.h"

#include "import/engine/ImportKind.h"
#include "import/engine/ImportSetup.h"
#include "import/sources/text/ImportASCII.h"
#include "import/sources/text/ImportDocx.h"
#include "import/sources/text/ImportODT.h"
#include "import/sources/text/TextLineReader.h"
#include "import/sources/text/TextRecords.h"
#include "import/sources/zipdoc/DocumentOptions.h"

namespace {

// Map line filter of the CSV kind: the trimmed text must parse as an integer above 0, so " 3"
// passes while "0", "-2" and "x" fail.
bool positiveNumber(const QString& s)
{
    bool ok;
    const int v = s.trimmed().toInt(&ok);
    return ok && v > 0;
}

// "start;length" with a length above 0
bool positiveLength(const QString& s)
{
    // Only the text after the first ';' is checked and the start is never parsed, so "abc;5"
    // passes while "0;0" and "5" (no semicolon) fail.
    const int semi = s.indexOf(QLatin1Char(';'));
    if (semi < 0) return false;
    bool ok;
    const int len = s.mid(semi + 1).trimmed().toInt(&ok);
    return ok && len > 0;
}

TImportOptionKey key(const QString& name, TImportOptionType type, const QString& def)
{
    return vaccoraOptionKey(name, type, def);
}

// The CSV preview: the file's first records split into fields.
std::vector<QStringList> csvPreview(const TImportSetup& setup, int rows)
{
    // Options are read from the CSV kind; an empty delimiter falls back to ',' and an empty quote
    // becomes 0, and a character outside Latin-1 turns into 0 through toLatin1.
    const TImportOptions& o = setup.Kinds[aiCSV].Options;
    const QString d = o.value(TImportASCII::kDelimiter);
    const QString q = o.value(TImportASCII::kQuote);
    const char comma = d.isEmpty() ? ',' : char(d[0].toLatin1());
    const char quote = q.isEmpty() ? 0 : char(q[0].toLatin1());
    std::vector<QStringList> records;
    TTextLineReader reader;
    vaccoraOpenTextFile(reader, setup.FileName, o.value(ImportOption::Encoding).toInt());
    TTextRecordReader text(reader, comma, quote);
    QString record;
    // Stops once `rows` records are collected or ReadRecord reports no more, so a short file gives
    // fewer rows.
    while ((int)records.size() < rows && text.ReadRecord(record))
        records.push_back(vaccoraSplitTextRecord(record, comma, quote));
    return records;
}

}  // namespace

void vaccoraOpenTextFile(TTextLineReader& reader, const QString& file, int encoding)
{
    // An ordinal that is not a TCharsetType falls back to ctWinDefined; a charset with no code
    // page (cp == 0) is refused with EImportError before the file is opened.
    const TCharsetType ct = vaccoraIsCharset(encoding) ? TCharsetType(encoding) : ctWinDefined;
    const int cp = vaccoraCharsetCodePage(ct);
    if (cp == 0) throw EImportError(ImportFmt(SEncodingWithoutCodePage, {vaccoraCharsetDisplayText(ct)}));
    reader.Open(file);
    reader.SetCodePage(cp);
}

void vaccoraRegisterTextSources()
{
    using T = TImportOptionType;
    {
        TImportKind k;
        k.Id = aiTXT;
        k.Caption = QStringLiteral("Text file");
        k.Extensions = {QStringLiteral(".txt")};
        k.Filter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
        k.Preference = 9;
        k.MapSection = QStringLiteral("TXT_MAP");
        k.OptionSection = QStringLiteral("ASCII_OPTIONS");
        // The order of this list matters: indices 2 and 3 are the delimiter and quote keys that
        // are taken out of templates below.
        k.Options = {key(ImportOption::SkipLines, T::Integer, QStringLiteral("0")),
                     key(ImportOption::Encoding, T::Integer, QStringLiteral("0")),
                     // fixed width, whatever a page says: not in templates
                     key(TImportASCII::kDelimiter, T::Char, QString(QChar(0))),
                     key(TImportASCII::kQuote, T::Char, QStringLiteral("\"")), vaccoraFirstRowNamesKey()};
        // Tied to positions in the list above; inserting a key earlier in it would drop the wrong
        // options from templates.
        k.Options[2].InTemplate = k.Options[3].InTemplate = false;
        k.MapLineFilter = positiveLength;
        k.Factory = [] {
            auto source = std::make_unique<TImportASCII>();
            source->Comma = 0;  // fixed width
            return std::unique_ptr<TImportEngine>(std::move(source));
        };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k;
        k.Id = aiCSV;
        k.Caption = QStringLiteral("CSV file");
        k.Extensions = {QStringLiteral(".csv")};
        k.Filter = QStringLiteral("CSV files (*.csv)|*.csv|All files (*.*)|*.*");
        k.Preference = 10;
        k.MapSection = QStringLiteral("CSV_MAP");
        k.OptionSection = QStringLiteral("CSV_OPTIONS");
        // Like the encoding below, KeepWhenMissing lets a template without a delimiter keep the
        // current one.
        TImportOptionKey delimiter =
            key(TImportASCII::kDelimiter, T::Char, QString(QLatin1Char(TImportASCII::DefaultComma())));
        delimiter.KeepWhenMissing = true;
        delimiter.Control = TFirstPageControl::EditableChoice;
        delimiter.Caption = QStringLiteral("Delimiter");
        // Each choice pairs a caption with the stored value: "TAB" stores a tab character and
        // "SPACE" a space.
        delimiter.Choices = {{QStringLiteral(";"), QStringLiteral(";")},
                             {QStringLiteral(","), QStringLiteral(",")},
                             {QStringLiteral("TAB"), QStringLiteral("\t")},
                             {QStringLiteral("SPACE"), QStringLiteral(" ")}};
        delimiter.Required = true;
        TImportOptionKey quote = key(TImportASCII::kQuote, T::Char, QStringLiteral("\""));
        quote.Control = TFirstPageControl::Choice;
        quote.Caption = QStringLiteral("Quote");
        quote.Choices = {{QStringLiteral("\""), QStringLiteral("\"")}, {QStringLiteral("'"), QStringLiteral("'")}};
        // the encoding too, so that a reloaded CSV template decodes its letters;
        // a template without it keeps the current one
        TImportOptionKey encoding = key(ImportOption::Encoding, T::Integer, QStringLiteral("0"));
        encoding.KeepWhenMissing = true;
        // SkipLines, delimiter, quote, encoding and first-row names, in that order.
        k.Options = {key(ImportOption::SkipLines, T::Integer, QStringLiteral("0")), delimiter, quote, encoding,
                     vaccoraFirstRowNamesKey()};
        k.MapLineFilter = positiveNumber;
        k.PageStyle = TImportPageStyle::PreviewGrid;
        k.PreviewRows = csvPreview;
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportASCII>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k;
        k.Id = aiDocx;
        k.Caption = QStringLiteral("MS Word 2007");
        k.Extensions = {QStringLiteral(".docx")};
        k.Filter = QStringLiteral("Microsoft Word 2007 files (*.docx)|*.docx|All files (*.*)|*.*");
        k.Preference = 2;
        k.MapSection = QStringLiteral("DOCX_MAP");
        k.OptionSection = QStringLiteral("DOCX_OPTIONS");
        // Word documents pick a table by number and have a switch for filling merged cells, off by
        // default.
        k.Options = {vaccoraDocumentSkipKey(), key(QStringLiteral("TableNumber"), T::Integer, QStringLiteral("0")),
                     vaccoraDocumentSwitch(QStringLiteral("NeedFillMerge"), false), vaccoraFirstRowNamesKey()};
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportDocx>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k;
        k.Id = aiODT;
        k.Caption = QStringLiteral("ODT file");
        k.Extensions = {QStringLiteral(".odt")};
        k.Filter = QStringLiteral("Open Document Text files (*.odt)|*.odt|All files (*.*)|*.*");
        k.Preference = 4;
        k.MapSection = QStringLiteral("ODT_MAP");
        k.OptionSection = QStringLiteral("ODT_OPTIONS");
        // ODT has a UseHeader flag of its own in place of the first-row-names key, and
        // ComplexTable is on by default.
        k.Options = {vaccoraDocumentSkipKey(), key(QStringLiteral("SheetName"), T::Text, QStringLiteral("Table1")),
                     key(QStringLiteral("UseHeader"), T::Bool, QStringLiteral("0")),
                     vaccoraDocumentSwitch(QStringLiteral("ComplexTable"), true)};
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportODT>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
}
