// Descriptors of the kinds whose sources are not built yet, with the
// template layout those kinds have always had; registered by tests that read
// and write templates of every kind. A source family that brings one of
// these kinds registers the same facts with its engine factory.
#pragma once

#include "import/engine/ImportKind.h"

// Registers nine kind descriptors. A kind already known to vaccoraImportKind is left as
// registered, so repeated calls or an earlier registration by a source family are not overwritten.
inline void vaccoraRegisterTemplateKinds()
{
    using T = TImportOptionType;
    // Builds one option key. By default it has no template key and is not kept when missing.
    auto key = [](const char* name, T type, const char* def, const char* templateKey = "", bool keep = false) {
        TImportOptionKey k;
        k.Name = QString::fromLatin1(name);
        k.Type = type;
        k.Default = QString::fromLatin1(def);
        k.TemplateKey = QString::fromLatin1(templateKey);
        k.KeepWhenMissing = keep;
        return k;
    };
    // Builds a kind whose caption comes from vaccoraImportKindCaption. The map position is passed
    // through unchanged.
    auto kind = [](TAllowedImport id, const char* map, const char* options, std::vector<TImportOptionKey> keys,
                   int mapPosition) {
        TImportKind k;
        k.Id = id;
        k.Caption = vaccoraImportKindCaption(id);
        k.MapSection = QString::fromLatin1(map);
        k.OptionSection = QString::fromLatin1(options);
        k.Options = std::move(keys);
        k.MapPosition = mapPosition;
        return k;
    };
    // Trims the text, then accepts only an integer above zero: " 3 " passes, while "0", "-2" and
    // "x" fail. It serves as the HTML kind's map line filter.
    auto positiveNumber = [](const QString& s) {
        bool ok;
        const int v = s.trimmed().toInt(&ok);
        return ok && v > 0;
    };
    std::vector<TImportKind> kinds;
    kinds.push_back(kind(aiDBF, "DBF_MAP", "DBF_OPTIONS", {key("SkipDeleted", T::Bool, "1")}, 1));
    kinds.push_back(kind(aiXML, "XML_MAP", "XML_OPTIONS", {key("WriteOnFly", T::Bool, "0")}, 1));
    {
        TImportKind k = kind(aiAccess, "ACCESS_MAP", "ACCESS_OPTIONS",
                             {key("Password", T::Text, ""), key("SourceType", T::Integer, "0"),
                              key("TableName", T::Text, ""), key("SQL", T::Lines, "")},
                             3);
        // Index 2 is TableName because of the key order above (Password, SourceType, TableName,
        // SQL), so reordering those keys breaks this. TableName is written only when SourceType is
        // 0 and the name is non-empty.
        k.Options[2].WriteIf = [](const TImportOptions& o) {
            return o.value(QStringLiteral("SourceType")).toInt() == 0 &&
                   !o.value(QStringLiteral("TableName")).isEmpty();
        };
        // The SQL text, a Lines option, is kept in its own ACCESS_SQL section.
        k.Options[3].LinesSection = QStringLiteral("ACCESS_SQL");
        // With SourceType 1 the SQL must be non-blank after trimming; with any other value
        // TableName must be non-empty. Mapping lines are needed as well. For example, SourceType 1
        // with SQL "  " is not usable.
        k.MappingUsable = [](const TImportOptions& o, const QStringList& lines) {
            const bool source = o.value(QStringLiteral("SourceType")).toInt() == 1
                                    ? !o.value(QStringLiteral("SQL")).trimmed().isEmpty()
                                    : !o.value(QStringLiteral("TableName")).isEmpty();
            return source && !lines.isEmpty();
        };
        // Only the Access kind sets a page count here.
        k.PageCount = 2;
        kinds.push_back(std::move(k));
    }
    {
        TImportKind k = kind(aiHTML, "HTML_MAP", "HTML_OPTIONS", {key("SkipLines", T::Integer, "0")}, 0);
        k.MapLineFilter = positiveNumber;
        kinds.push_back(std::move(k));
    }
    {
        // Each of these keys names its template key explicitly. DataLocation and SkipLines are
        // flagged KeepWhenMissing, XPath is not.
        TImportKind k = kind(aiXMLDoc, "XML_DOC_MAP", "XML_DOC_OPTIONS",
                             {key("XPath", T::Text, "", "IW_XML_DOC_XPATH"),
                              key("DataLocation", T::Text, "", "IW_XML_DOC_DATALOCATION", true),
                              key("SkipLines", T::Integer, "0", "IW_XML_DOC_SKIPLINES", true)},
                             3);
        // Sets the prefix for this kind's map line keys.
        k.MapLinePrefix = QStringLiteral("IW_XML_DOC_MAP_LINE_");
        kinds.push_back(std::move(k));
    }
    kinds.push_back(kind(aiXlsx, "XLSX_MAP", "XLSX_OPTIONS",
                         {key("SkipLines", T::Integer, "0"), key("SheetName", T::Text, "Sheet1"),
                          key("NeedFillMerge", T::Bool, "0"), key("LoadHiddenSheet", T::Bool, "0")},
                         0));
    kinds.push_back(kind(aiDocx, "DOCX_MAP", "DOCX_OPTIONS",
                         {key("SkipLines", T::Integer, "0"), key("TableNumber", T::Integer, "0")}, 0));
    kinds.push_back(kind(aiODS, "ODS_MAP", "ODS_OPTIONS",
                         {key("SkipLines", T::Integer, "0"), key("SheetName", T::Text, "Sheet1")}, 0));
    kinds.push_back(kind(
        aiODT, "ODT_MAP", "ODT_OPTIONS",
        {key("SkipLines", T::Integer, "0"), key("SheetName", T::Text, "Table1"), key("UseHeader", T::Bool, "0")}, 0));
    // Moving out of the entries is fine because the local list is discarded afterwards.
    for (TImportKind& k : kinds)
        if (!vaccoraImportKind(k.Id)) vaccoraRegisterImportKind(std::move(k));
}
