/*
 * Supplies the texts of the document-reader messages, from a source function installed with
 * docSetTextSource or else from the built-in English table, and fills their place holders. docText
 * checks for the source on every call, so installing or clearing it affects each later message.
 */
#include "import/sources/text/DocMessages.h"

namespace {

QString (*g_source)(int) = nullptr;

// Indexed by the entry id minus SdocFileNameNotDefined, so the texts must follow the order of
// TDocMessage one for one.
const char* const kTexts[SdocLastMessage - SdocFileNameNotDefined] = {
    "File name is not defined",
    "File %s not found",
    "File is empty!",
    "File open error",
    "File read error!",
    "Table file is invalid!",
    "(Picture)",
    "Error!!!",
    "Table file ends after record %d of %d",
    "Unexpected symbol %s at position %d",
    "XML header failed",
    "Version attribute expected but $s found",
    "Unexpected attriute name %s",
    "Attribute %s duplicates",
    "%s - corresponding tag not found",
    "Schema file %s not found!",
    "File %s is not valid %s text",
    "Node name",
    "Text",
    "File %s is not well-formed XML: line %d, column %d: %s",
    "XPath expression \"%s\" is invalid: %s",
    "Cannot read file %s: %s",
    "Table %d is not found: the page has %d table(s)",
};

}  // namespace

QString docDefaultText(int id)
{
    // Ids outside the family, SdocLastMessage included, give an empty string.
    if (id < SdocFileNameNotDefined || id >= SdocLastMessage)
        return QString();
    return QString::fromLatin1(kTexts[id - SdocFileNameNotDefined]);
}

QString docText(int id) { return g_source ? g_source(id) : docDefaultText(id); }

void docSetTextSource(QString (*source)(int id)) { g_source = source; }

QString docFmt(int id, std::initializer_list<QString> args)
{
    const QString fmt = docText(id);
    QString out;
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if ((c != u'%' && c != u'$') || i + 1 >= fmt.size()) {
            out.append(c);
            continue;
        }
        if (c == u'%' && fmt[i + 1] == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        // Width or precision digits after % are skipped and ignored, so "%5s" takes one argument
        // like "%s". With args {"3", "10"}, "record %d of %d" becomes "record 3 of 10". A place
        // holder with no argument left is dropped, and surplus arguments are never used.
        qsizetype j = i + 1;
        while (c == u'%' && j < fmt.size() && (fmt[j].isDigit() || fmt[j] == u'.'))
            ++j;
        if (j < fmt.size() && (fmt[j] == u's' || (c == u'%' && fmt[j] == u'd'))) {
            if (arg != args.end())
                out.append(*arg++);
            i = j;
            continue;
        }
        // Any other % or $ is copied as it is, and the character after it is read normally.
        out.append(c);
    }
    return out;
}
