/*
 * Keeps the fixed list of short date formats tried on imported dates, and returns copies of a
 * format set with one setting replaced.
 */
#include "import/common/FormatChoices.h"

const std::vector<TSniffDateFormat>& vaccoraSniffDateFormats()
{
    // Built once on first call and shared by all callers; the returned reference stays valid for
    // the life of the program.
    static const std::vector<TSniffDateFormat> formats = {
        {QStringLiteral("d.M.yyyy"), u'.'},   {QStringLiteral("yyyy-MM-dd"), u'-'},
        {QStringLiteral("d/M/yyyy"), u'/'},   {QStringLiteral("M/d/yyyy"), u'/'},
        {QStringLiteral("d-M-yyyy"), u'-'},   {QStringLiteral("yyyy/MM/dd"), u'/'},
        {QStringLiteral("yyyy.MM.dd"), u'.'},
    };
    return formats;
}

TImportFormats vaccoraWithDecimalSeparator(TImportFormats formats, QChar decimal)
{
    formats.DecimalSeparator = decimal;
    // Keeps the two separators distinct: switching the decimal separator to "," while the thousand
    // separator is "," moves the thousand separator to U+00A0.
    if (formats.ThousandSeparator == decimal) formats.ThousandSeparator = QChar(0xA0);
    return formats;
}

TImportFormats vaccoraWithDateFormat(TImportFormats formats, const TSniffDateFormat& date)
{
    formats.ShortDateFormat = date.Format;
    formats.DateSeparator = date.Separator;
    return formats;
}
