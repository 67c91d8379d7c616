// The MS Access kind: its descriptor and engine factory.
#include "import/engine/ImportKind.h"
#include "import/sources/text/ImportAccess.h"

namespace {

TImportOptionKey key(const QString& name, TImportOptionType type, const QString& def)
{
    TImportOptionKey k;
    k.Name = name;
    k.Type = type;
    k.Default = def;
    return k;
}

} // namespace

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

    TImportOptionKey password = key(TImportAccess::kPassword, T::Text, QString());
    password.Control = TFirstPageControl::Password;
    password.Caption = QStringLiteral("Password");
    // templates keep it scrambled; plain ones of older templates still read
    password.ToTemplate = vaccoraScrambleAccessPassword;
    password.FromTemplate = vaccoraUnscrambleAccessPassword;
    TImportOptionKey tableName = key(TImportAccess::kTableName, T::Text, QString());
    tableName.WriteIf = [](const TImportOptions& o) {
        return o.value(TImportAccess::kSourceType).toInt() == isTable && !o.value(TImportAccess::kTableName).isEmpty();
    };
    TImportOptionKey sql = key(TImportAccess::kSQL, T::Lines, QString());
    sql.LinesSection = QStringLiteral("ACCESS_SQL");
    // the skip count, so that a template repeats the import (older ones
    // wrote none; the key of the text kinds is read too)
    TImportOptionKey skip = key(ImportOption::SkipRows, T::Integer, QStringLiteral("0"));
    skip.ReadAlso = {ImportOption::SkipLines};
    k.Options = {password, key(TImportAccess::kSourceType, T::Integer, QStringLiteral("0")), tableName, sql, skip};
    k.MapPosition = 3;
    k.MappingUsable = [](const TImportOptions& o, const QStringList& lines) {
        const bool source = o.value(TImportAccess::kSourceType).toInt() == isSQL
                                ? !o.value(TImportAccess::kSQL).trimmed().isEmpty()
                                : !o.value(TImportAccess::kTableName).isEmpty();
        return source && !lines.isEmpty();
    };
    k.PageCount = 2;
    k.Factory = [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportAccess>()); };
    vaccoraRegisterImportKind(std::move(k));
}
