/*
 * Builds the two starting sets of import formats: the default constructor gives the system values,
 * and ProgramDefaults starts from a default-built set and overwrites every field with the
 * program's own configuration.
 */
#include "import/common/ImportFormats.h"

#include "import/common/ImportMessages.h"

// The boolean and null words are read from the message table when the object is built. A
// translation registered before that applies, but one registered later does not change an existing
// object.
TImportFormats::TImportFormats()
    : DecimalSeparator(QLatin1Char('.')), ThousandSeparator(QLatin1Char(',')),
      ShortDateFormat(QStringLiteral("M/d/yyyy")), LongDateFormat(QStringLiteral("dddd, MMMM d, yyyy")),
      DateSeparator(QLatin1Char('/')), ShortTimeFormat(QStringLiteral("h:mm AMPM")),
      LongTimeFormat(QStringLiteral("h:mm:ss AMPM")),
      TimeSeparator(QLatin1Char(':')), BooleanTrue {TImportLocale::Text(SBooleanTrue)},
      BooleanFalse {TImportLocale::Text(SBooleanFalse)}, NullValues {TImportLocale::Text(SNullValue)}
{
}

TImportFormats TImportFormats::ProgramDefaults()
{
    TImportFormats f;
    f.DecimalSeparator = QLatin1Char('.');
    f.ThousandSeparator = QChar(0x00A0);
    f.ShortDateFormat = QStringLiteral("d.M.yyyy");
    f.LongDateFormat = QStringLiteral("d. MMMM yyyy");
    f.DateSeparator = QLatin1Char('.');
    f.ShortTimeFormat = QStringLiteral("h:mm");
    f.LongTimeFormat = QStringLiteral("h:mm:ss");
    f.TimeSeparator = QLatin1Char(':');
    // These words are fixed English literals and are not looked up in the message table, so a
    // translation does not affect them.
    f.BooleanTrue = QStringList {QStringLiteral("True")};
    f.BooleanFalse = QStringList {QStringLiteral("False")};
    f.NullValues = QStringList {QStringLiteral("Null")};
    return f;
}
