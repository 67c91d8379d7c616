// The MS Access kind: its descriptor and engine factory.
#include "import/engine/ImportKind.h"
#include "import/sources/text/ImportAccess.h"

// Fills one TImportKind and moves it into vaccoraRegisterImportKind, so `k` must not be used after
// the last line.
void vaccoraRegisterAccessSources()
{
    using T = TImportOptionType;
    TImportKind k;
    k.Id = aiAccess;
    k.Caption = QStringLiteral("MS Access");
    k.Extensions = {QStringLiteral(".mdb"), QStringLiteral(".accdb")};
    k.Filter = QStringLiteral("Microsoft Access files (*.mdb; *.accdb)|*.mdb;*.accdb|All files (*.*)|*.*");
    k.Preference = 11;
    k.MapSection = QStringLiteral("ACCESS_MAP");
    k.OptionSection = QStringLiteral("ACCESS_OPTIONS");

    TImportOptionKey password;
    password.Name = TImportAccess::kPassword;
    password.Type = T::Text;
    password.Control = TFirstPageControl::Password;
    password.Caption = QStringLiteral("Password");
    // templates keep it scrambled; plain ones of older templates still read
    password.ToTemplate = vaccoraScrambleAccessPassword;
    password.FromTemplate = vaccoraUnscrambleAccessPassword;
    TImportOptionKey tableName;
    tableName.Name = TImportAccess::kTableName;
    tableName.Type = T::Text;
    // The table name goes into a template only when the source type is isTable and a name is set,
    // so a template of an SQL import carries no table name.
    tableName.WriteIf = [](const TImportOptions& o) {
        return o.value(TImportAccess::kSourceType).toInt() == isTable && !o.value(TImportAccess::kTableName).isEmpty();
    };
    TImportOptionKey sql;
    sql.Name = TImportAccess::kSQL;
    sql.Type = T::Lines;
    sql.LinesSection = QStringLiteral("ACCESS_SQL");
    // the skip count, so that a template repeats the import (older ones
    // wrote none; the key of the text kinds is read too)
    TImportOptionKey skip;
    skip.Name = ImportOption::SkipRows;
    skip.Type = T::Integer;
    skip.Default = QStringLiteral("0");
    skip.ReadAlso = {ImportOption::SkipLines};
    TImportOptionKey sourceType;
    sourceType.Name = TImportAccess::kSourceType;
    sourceType.Type = T::Integer;
    sourceType.Default = QStringLiteral("0");
    k.Options = {password, sourceType, tableName, sql, skip};
    k.MapPosition = 3;
    // The mapping is usable only when the chosen source is given and mapping lines exist: with
    // isSQL the statement needs non-blank text, with any other source type the table name must be
    // non-empty. For example, source type isSQL with a statement of only spaces gives false even
    // when lines are present.
    k.MappingUsable = [](const TImportOptions& o, const QStringList& lines) {
        const bool source = o.value(TImportAccess::kSourceType).toInt() == isSQL
                                ? !o.value(TImportAccess::kSQL).trimmed().isEmpty()
                                : !o.value(TImportAccess::kTableName).isEmpty();
        return source && !lines.isEmpty();
    };
    k.PageCount = 2;
    // Each call makes a new TImportAccess and returns it as a TImportEngine.
    k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportAccess>()); };
    vaccoraRegisterImportKind(std::move(k));
}
