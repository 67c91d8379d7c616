/*
 * Looks up the spreadsheet family's message texts by id and fills their placeholders. A text
 * source set with xlsSetTextSource, when present, supplies every text. Otherwise a built-in
 * English table gives it, indexed by the id's offset from SxlsFileNameNotDefined. xlsFmt takes the
 * text from xlsText and puts the given strings into its printf-style slots in order.
 */
#include "import/sources/spreadsheet/XlsMessages.h"

namespace {

// The text source shared by every call. Null means the built-in table answers.
QString (*g_source)(int) = nullptr;

// Sized from the enum's span, so the entries must stay in the enum's order: entry k belongs to id
// SxlsFileNameNotDefined + k.
const char* const kTexts[SxlsLastMessage - SxlsFileNameNotDefined] = {
    "File name is not defined",
    "File %s does not exist",
    "File %s is not an Excel Workbook",
    "Error reading Excel records. File invalid",
    "File is saved with an invalid Excel version",
    "Record with ID 0x%x is invalid",
    "Error reading record",
    "Shared Formula not found",
    "Formula at Row %d, column %d is not supported. Token Id: 0x%2x",
    "Error reading formula, Token Id: 0x%2x is not supported",
    "Invalid Row (%d)",
    "Invalid Column (%d)",
    "The compound file %s is damaged",
    "List index out of bounds (%d)",
    "Cannot open file %s: %s",
    "Cannot read file %s: %s",
    "The %s symbol at position %d is unknown",
    "Illegal char %s in sheet name at position %d",
    "The symbol %s at position %d is unexpected",
    "Range %s is fail. It must be COL or ROW",
    "Expect %s but %s found",
    "Unexpected end of range",
    "Letter expected but %s found (position %d)",
    "Number expected but %s found (position %d)",
    "end of range",
    "Column %d is out of range [%s..%s]",
    "Row %d is out of range [%d..%d]",
    "'%s' is not a valid integer value",
    "Sheet with name %s is not found in the source file",
    "Col is empty",
    "Row is empty",
    "Cell is empty",
    "Sheet is empty",
    "So long col definition",
    "So long row definition",
    "So long cell definition",
    "So long sheet definition",
    "The workbook is encrypted; save it without a password and import it again",
};

} // namespace

QString xlsDefaultText(int id)
{
    // Ids outside [SxlsFileNameNotDefined, SxlsLastMessage) give an empty string instead of
    // indexing past the table.
    if (id < SxlsFileNameNotDefined || id >= SxlsLastMessage)
        return QString();
    return QString::fromLatin1(kTexts[id - SxlsFileNameNotDefined]);
}

// A source, once set, answers for every id, out-of-range ones included; the built-in table is not
// consulted as a fallback.
QString xlsText(int id) { return g_source ? g_source(id) : xlsDefaultText(id); }

// Passing nullptr brings back the built-in texts.
void xlsSetTextSource(QString (*source)(int id)) { g_source = source; }

// Each %-slot takes the next argument as given, whatever its conversion letter. For example,
// "Formula at Row %d, column %d is not supported. Token Id: 0x%2x" with {"3", "4", "1F"} gives
// "Formula at Row 3, column 4 is not supported. Token Id: 0x1F". A slot with no argument left
// drops out, and extra arguments are ignored.
QString xlsFmt(int id, std::initializer_list<QString> args)
{
    const QString fmt = xlsText(id);
    QString out;
    // The 32 extra characters are only a starting capacity; out grows as arguments are appended.
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        // A '%' at the very end has no conversion after it and is copied as it is.
        if (fmt[i] != QLatin1Char('%') || i + 1 >= fmt.size()) {
            out.append(fmt[i]);
            continue;
        }
        // "%%" becomes a single '%', and both characters are consumed.
        if (fmt[i + 1] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // Width and precision digits such as the "2" in "%2x" are skipped and play no part in the
        // output.
        while (j < fmt.size() && (fmt[j].isDigit() || fmt[j] == QLatin1Char('.')))
            ++j;
        if (j < fmt.size() && QStringLiteral("sdxu").contains(fmt[j])) {
            if (arg != args.end())
                out.append(*arg++);
            // Jumping to the conversion letter consumes the whole slot, whether or not an argument
            // was left for it.
            i = j;
            continue;
        }
        // An unknown conversion, such as "%q", keeps its '%'; the characters after it are copied
        // by the following iterations.
        out.append(fmt[i]);
    }
    return out;
}
