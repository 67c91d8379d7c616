/*
 * Holds the built-in English message texts, lets the host swap in its own lookup, and formats a
 * message by filling its %s and %d placeholders in order. zipDocText consults the installed source
 * when there is one and the built-in table otherwise; zipDocRaise formats and throws.
 */
#include "import/sources/zipdoc/ZipDocMessages.h"

namespace {

// Null until zipDocSetTextSource; after that every zipDocText call goes through it.
QString (*g_source)(int) = nullptr;

// Indexed by id - SzdFileNameNotDefined, so the order must follow the enum.
const char* const kTexts[SzdLastMessage - SzdFileNameNotDefined] = {
    "File name is not defined",
    "File %s not found",
    "Cannot read file %s",
    "The archive %s is damaged",
    "The entry %s of the archive is damaged (CRC error)",
    "The entry %s of the archive ends early",
    "The entry %s of the archive inflates to %s bytes from %s; refused",
    "The entry %s of the archive cannot be read",
    "XML error in %s, line %d: %s",
    "The part %s is missing from the document",
    "The document holds more than %d cells",
    "No spreadsheets were found",
    "No tables were found",
    "Trying to convert complex tables",
    "Sheets Count must be > 0!",
    "Sheet ID must be >= 0!",
    "Map value %s is not valid",
    "Cell reference %s in %s is not valid",
    "A cell in %s spans %d columns",
    "Table %d does not exist (the document has %d tables)",
    "Sheet %s is not found in the document",
    "Table %s is not found in the document",
    "Column %s of field %s is not valid",
    "File %s is not a regular file",
};

} // namespace

QString zipDocDefaultText(int id)
{
    if (id < SzdFileNameNotDefined || id >= SzdLastMessage)
        return QString();
    return QString::fromLatin1(kTexts[id - SzdFileNameNotDefined]);
}

QString zipDocText(int id) { return g_source ? g_source(id) : zipDocDefaultText(id); }

void zipDocSetTextSource(QString (*source)(int id)) { g_source = source; }

QString zipDocFmt(int id, std::initializer_list<QString> args)
{
    const QString pattern = zipDocText(id);
    QString out;
    out.reserve(pattern.size() + 32);
    auto arg = args.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar ch = pattern[i];
        if (ch == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // %s and %d alike take the next argument as text; a placeholder without an argument
            // vanishes, and surplus arguments are ignored. Example: "Table %d does not exist (the
            // document has %d tables)" with {"7", "3"} gives "Table 7 does not exist (the document
            // has 3 tables)".
            if (next == QLatin1Char('s') || next == QLatin1Char('d')) {
                if (arg != args.end())
                    out += *arg++;
                ++i;
                continue;
            }
        }
        // A lone "%" at the end, or before any other character, is kept as written.
        out += ch;
    }
    return out;
}

void zipDocRaise(int id, std::initializer_list<QString> args) { throw EZipDocError(zipDocFmt(id, args)); }
