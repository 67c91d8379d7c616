/*
 * Builds the descriptions of the four document import sources (DBF, HTML, XML data packet and
 * XMLDoc) and registers each with the import engine. Each description holds a caption, extensions
 * and dialog filter, a preference, map and option section names, the option keys saved with an
 * import, and a factory for its reader engine. Both XML sources claim the .xml extension and
 * differ by preference and sections. Each kind is built in its own block and moved into
 * vaccoraRegisterImportKind.
 */
#include "import/sources/text/DocSources.h"

#include "import/engine/ImportKind.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/ImportXML.h"
#include "import/sources/text/ImportXMLDoc.h"

namespace {

// Builds one option key from Latin-1 literals. keepWhenMissing is stored unchanged in
// KeepWhenMissing, and an empty templateKey leaves TemplateKey empty, as it is for every source
// here but XMLDoc.
TImportOptionKey key(const char* name, TImportOptionType type, const char* def, const char* templateKey = "",
                     bool keepWhenMissing = false)
{
    TImportOptionKey k;
    k.Name = QString::fromLatin1(name);
    k.Type = type;
    k.Default = QString::fromLatin1(def);
    k.TemplateKey = QString::fromLatin1(templateKey);
    k.KeepWhenMissing = keepWhenMissing;
    return k;
}

TImportKind kind(TAllowedImport id, const char* caption, QStringList extensions, const char* filter, int preference,
                 const char* mapSection, const char* optionSection)
{
    TImportKind k;
    k.Id = id;
    k.Caption = QString::fromLatin1(caption);
    k.Extensions = std::move(extensions);
    k.Filter = QString::fromLatin1(filter);
    k.Preference = preference;
    k.MapSection = QString::fromLatin1(mapSection);
    k.OptionSection = QString::fromLatin1(optionSection);
    return k;
}

// Accepts a string only when, after trimming, it parses as an integer above zero: " 7 " passes,
// while "0", "-2", "" and "x" fail.
bool positiveNumber(const QString& s)
{
    bool ok;
    const int v = s.trimmed().toInt(&ok);
    return ok && v > 0;
}

// "SkipRows", the other name of the skip count: read from templates written
// by hand (it then wins over "SkipLines"), never written.
TImportOptionKey skipRowsAlias()
{
    TImportOptionKey k = key("SkipRows", TImportOptionType::Text, "", "", true);
    k.WriteIf = [](const TImportOptions&) { return false; };
    return k;
}

}  // namespace

void vaccoraRegisterDocSources()
{
    using T = TImportOptionType;
    {
        TImportKind k = kind(aiDBF, "DBF", {QStringLiteral(".dbf")}, "DBF files (*.dbf)|*.dbf|All files (*.*)|*.*", 5,
                             "DBF_MAP", "DBF_OPTIONS");
        // after the map: the keys without which a saved import could not be repeated
        k.Options = {key("SkipDeleted", T::Bool, "1"), key("SkipLines", T::Integer, "0", "", true),
                     key("CharSet", T::Integer, "0", "", true), skipRowsAlias()};
        k.MapPosition = 1;
        k.SkipCaption = QStringLiteral("Skip row(s)");
        // Each call of a factory returns a fresh reader of the concrete type, held as a
        // TImportEngine pointer.
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportDBF>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k =
            kind(aiHTML, "HTML file", {QStringLiteral(".html"), QStringLiteral(".htm")},
                 "HTML files (*.html; *.htm)|*.html;*.htm|All files (*.*)|*.*", 6, "HTML_MAP", "HTML_OPTIONS");
        k.Options = {key("SkipLines", T::Integer, "0"), key("TableNumber", T::Integer, "0", "", true), skipRowsAlias(),
                     vaccoraFirstRowNamesKey()};
        // HTML alone sets a MapLineFilter; the other sources leave it unset.
        k.MapLineFilter = positiveNumber;
        k.SkipCaption = QStringLiteral("Skip row(s)");
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportHTML>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k = kind(aiXML, "XML", {QStringLiteral(".xml")}, "XML files (*.xml)|*.xml|All files (*.*)|*.*", 7,
                             "XML_MAP", "XML_OPTIONS");
        // DocumentType is offered as a choice on the first page: "Data Packet" stores 0 and "MS
        // Access" stores 1.
        TImportOptionKey type = key("DocumentType", T::Integer, "0", "", true);
        type.Control = TFirstPageControl::Choice;
        type.Caption = QStringLiteral("Document type");
        type.Choices = {{QStringLiteral("Data Packet"), QStringLiteral("0")},
                        {QStringLiteral("MS Access"), QStringLiteral("1")}};
        TImportOptionKey encoding = key("Encoding", T::Integer, "0", "", true);
        // Encoding is written only when its value is not 0, so the default leaves no key behind.
        encoding.WriteIf = [](const TImportOptions& o) { return o.value(QStringLiteral("Encoding")).toInt() != 0; };
        k.Options = {key("WriteOnFly", T::Bool, "0"), key("SkipLines", T::Integer, "0", "", true), type, encoding,
                     skipRowsAlias()};
        k.MapPosition = 1;
        k.SkipCaption = QStringLiteral("Skip row(s)");
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXML>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k = kind(aiXMLDoc, "XMLDoc", {QStringLiteral(".xml")},
                             "XML files (*.xml)|*.xml|All files (*.*)|*.*", 8, "XML_DOC_MAP", "XML_DOC_OPTIONS");
        // XMLDoc has no SkipRows alias, and each of its keys carries an IW_XML_DOC_ template name;
        // its map lines take the IW_XML_DOC_MAP_LINE_ prefix.
        k.Options = {key("XPath", T::Text, "", "IW_XML_DOC_XPATH"),
                     key("DataLocation", T::Text, "", "IW_XML_DOC_DATALOCATION", true),
                     key("SkipLines", T::Integer, "0", "IW_XML_DOC_SKIPLINES", true)};
        k.MapPosition = 3;
        k.MapLinePrefix = QStringLiteral("IW_XML_DOC_MAP_LINE_");
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXMLDoc>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
}
