/*
 * Registers three spreadsheet import kinds with the shared import registry, one each for .xls,
 * .xlsx and .ods files. Each block fills a TImportKind with its caption, file filter, settings
 * section names, option keys and a factory lambda that builds the matching engine on demand, then
 * moves the finished kind into vaccoraRegisterImportKind. The three blocks share no state.
 */
#include "import/sources/spreadsheet/SpreadsheetSources.h"

#include "import/engine/ImportKind.h"
#include "import/sources/spreadsheet/ImportODS.h"
#include "import/sources/spreadsheet/ImportXLS.h"
#include "import/sources/spreadsheet/ImportXlsx.h"
#include "import/sources/zipdoc/DocumentOptions.h"

void vaccoraRegisterSpreadsheetSources()
{
    using T = TImportOptionType;
    {
        TImportKind k;
        k.Id = aiXLS;
        k.Caption = QStringLiteral("MS Excel");
        k.Extensions = {QStringLiteral(".xls")};
        k.Filter = QStringLiteral("Microsoft Excel files (*.xls)|*.xls|All files (*.*)|*.*");
        k.Preference = 0;
        k.MapSection = QStringLiteral("XLS_MAP");
        k.OptionSection = QStringLiteral("XLS_OPTIONS");
        // The XLS kind builds its two skip options field by field, both defaulting to "0". The
        // column key's name comes from TImportXLS and the row key's name from the shared
        // ImportOption names.
        TImportOptionKey skipCols, skipRows;
        skipCols.Name = TImportXLS::kSkipCols;
        skipCols.Default = QStringLiteral("0");
        skipRows.Name = ImportOption::SkipRows;
        skipRows.Default = QStringLiteral("0");
        k.Options = {skipCols, skipRows, vaccoraFirstRowNamesKey()};
        k.MapPosition = 0;
        // Each call of the factory makes a fresh engine, handed back through a TImportEngine
        // pointer.
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXLS>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k;
        k.Id = aiXlsx;
        k.Caption = QStringLiteral("MS Excel 2007");
        k.Extensions = {QStringLiteral(".xlsx")};
        k.Filter = QStringLiteral("Microsoft Excel 2007 files (*.xlsx)|*.xlsx|All files (*.*)|*.*");
        k.Preference = 1;
        k.MapSection = QStringLiteral("XLSX_MAP");
        k.OptionSection = QStringLiteral("XLSX_OPTIONS");
        // The .xlsx kind reads one named sheet, "Sheet1" unless set otherwise, and has two Bool
        // switches that both default to "0".
        k.Options = {vaccoraDocumentSkipKey(),
                     vaccoraOptionKey(QStringLiteral("SheetName"), T::Text, QStringLiteral("Sheet1")),
                     vaccoraOptionKey(QStringLiteral("NeedFillMerge"), T::Bool, QStringLiteral("0")),
                     vaccoraOptionKey(QStringLiteral("LoadHiddenSheet"), T::Bool, QStringLiteral("0")),
                     vaccoraFirstRowNamesKey()};
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXlsx>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
    {
        TImportKind k;
        k.Id = aiODS;
        k.Caption = QStringLiteral("ODS file");
        k.Extensions = {QStringLiteral(".ods")};
        k.Filter = QStringLiteral("Open Document Spreadsheet files (*.ods)|*.ods|All files (*.*)|*.*");
        k.Preference = 3;
        k.MapSection = QStringLiteral("ODS_MAP");
        k.OptionSection = QStringLiteral("ODS_OPTIONS");
        // The .ods kind takes the same skip and sheet-name keys as .xlsx, plus a
        // NotExpandMergedValue document switch created with true.
        k.Options = {vaccoraDocumentSkipKey(),
                     vaccoraOptionKey(QStringLiteral("SheetName"), T::Text, QStringLiteral("Sheet1")),
                     vaccoraDocumentSwitch(QStringLiteral("NotExpandMergedValue"), true), vaccoraFirstRowNamesKey()};
        k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportODS>()); };
        vaccoraRegisterImportKind(std::move(k));
    }
}
