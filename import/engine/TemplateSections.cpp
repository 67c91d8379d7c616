/*
 * Writes and reads, through TImportIniFile, the format settings that every import template shares.
 * Base formats are single keys in BASE_FORMATS, and each boolean and null word is stored as a key
 * of its own section. Each field format goes to a section named by its upper-cased field name, and
 * each of its replacements gets a numbered section of its own. Reading scans every section, maps
 * each name through the caller's fieldName, and then finds or adds the format it fills.
 * Replacement sections are read only after all DATA_FORMATS_ sections, so their fields' lists have
 * already been cleared.
 */
#include "import/engine/TemplateSections.h"

#include "import/engine/ImportIni.h"

namespace {

// Section names; the last two are prefixes that a field name completes, followed for replacements
// by an index.
const QString kBaseFormats = QStringLiteral("BASE_FORMATS");
const QString kBooleanTrue = QStringLiteral("BOOLEAN_TRUE");
const QString kBooleanFalse = QStringLiteral("BOOLEAN_FALSE");
const QString kNullValues = QStringLiteral("NULL_VALUES");
const QString kDataFormats = QStringLiteral("DATA_FORMATS_");
const QString kReplacements = QStringLiteral("REPLACEMENTS_");

}  // namespace

void vaccoraWriteBaseFormats(TImportIniFile& ini, const TImportFormats& f)
{
    const QString& bf = kBaseFormats;
    // Separators go through WriteChar and formats through WriteString; vaccoraReadBaseFormats
    // reads the same keys with the matching calls.
    ini.WriteChar(bf, QStringLiteral("DecimalSeparator"), f.DecimalSeparator);
    ini.WriteChar(bf, QStringLiteral("ThousandSeparator"), f.ThousandSeparator);
    ini.WriteString(bf, QStringLiteral("ShortDateFormat"), f.ShortDateFormat);
    ini.WriteString(bf, QStringLiteral("LongDateFormat"), f.LongDateFormat);
    ini.WriteChar(bf, QStringLiteral("DateSeparator"), f.DateSeparator);
    ini.WriteString(bf, QStringLiteral("ShortTimeFormat"), f.ShortTimeFormat);
    ini.WriteString(bf, QStringLiteral("LongTimeFormat"), f.LongTimeFormat);
    ini.WriteChar(bf, QStringLiteral("TimeSeparator"), f.TimeSeparator);
    // Each word is the key itself with an empty value, so the reader gets the list back as the
    // section's key names.
    for (const QString& w : f.BooleanTrue) ini.WriteString(kBooleanTrue, w, QString());
    for (const QString& w : f.BooleanFalse) ini.WriteString(kBooleanFalse, w, QString());
    for (const QString& w : f.NullValues) ini.WriteString(kNullValues, w, QString());
}

void vaccoraReadBaseFormats(const TImportIniFile& ini, TImportFormats& f)
{
    const QString& bf = kBaseFormats;
    // The current value is the default, so a template lacking a key leaves that setting as it was.
    f.DecimalSeparator = ini.ReadChar(bf, QStringLiteral("DecimalSeparator"), f.DecimalSeparator);
    f.ThousandSeparator = ini.ReadChar(bf, QStringLiteral("ThousandSeparator"), f.ThousandSeparator);
    f.ShortDateFormat = ini.ReadString(bf, QStringLiteral("ShortDateFormat"), f.ShortDateFormat);
    f.LongDateFormat = ini.ReadString(bf, QStringLiteral("LongDateFormat"), f.LongDateFormat);
    f.DateSeparator = ini.ReadChar(bf, QStringLiteral("DateSeparator"), f.DateSeparator);
    f.ShortTimeFormat = ini.ReadString(bf, QStringLiteral("ShortTimeFormat"), f.ShortTimeFormat);
    f.LongTimeFormat = ini.ReadString(bf, QStringLiteral("LongTimeFormat"), f.LongTimeFormat);
    f.TimeSeparator = ini.ReadChar(bf, QStringLiteral("TimeSeparator"), f.TimeSeparator);
    // Assigned outright, not merged with what the lists held before.
    f.BooleanTrue = ini.Keys(kBooleanTrue);
    f.BooleanFalse = ini.Keys(kBooleanFalse);
    f.NullValues = ini.Keys(kNullValues);
}

void vaccoraWriteFieldFormats(TImportIniFile& ini, const TImportFieldFormats& formats)
{
    for (const TImportFieldFormat& f : formats.Items) {
        // Upper-cased so the section name doesn't depend on the field's spelling; e.g. field
        // CustId gets section DATA_FORMATS_CUSTID.
        const QString name = f.FieldName.toUpper();
        const QString sec = kDataFormats + name;
        // A generated field stores only its value and step; continue skips constant, quotes, case,
        // charset and replacements for it.
        if (f.GeneratorStep != 0) {
            ini.WriteInteger(sec, QStringLiteral("GeneratorValue"), f.GeneratorValue);
            ini.WriteInteger(sec, QStringLiteral("GeneratorStep"), f.GeneratorStep);
            continue;
        }
        // A constant takes precedence; NullValue and DefaultValue are written only as a pair, and
        // only when both are non-empty.
        if (!f.ConstantValue.isEmpty())
            ini.WriteString(sec, QStringLiteral("ConstantValue"), f.ConstantValue);
        else if (!f.NullValue.isEmpty() && !f.DefaultValue.isEmpty()) {
            ini.WriteString(sec, QStringLiteral("NullValue"), f.NullValue);
            ini.WriteString(sec, QStringLiteral("DefaultValue"), f.DefaultValue);
        }
        // Only settings that differ from empty or from the None enumerator are written, so the
        // reader's defaults stand for the rest.
        if (!f.LeftQuote.isEmpty()) ini.WriteString(sec, QStringLiteral("LeftQuote"), f.LeftQuote);
        if (!f.RightQuote.isEmpty()) ini.WriteString(sec, QStringLiteral("RightQuote"), f.RightQuote);
        if (f.QuoteAction != qaNone) ini.WriteInteger(sec, QStringLiteral("QuoteAction"), (int)f.QuoteAction);
        if (f.CharCase != iccNone) ini.WriteInteger(sec, QStringLiteral("CharCase"), (int)f.CharCase);
        if (f.CharSet != icsNone) ini.WriteInteger(sec, QStringLiteral("CharSet"), (int)f.CharSet);
        for (size_t i = 0; i < f.Replacements.size(); ++i) {
            // One section per replacement, numbered from 0, e.g. REPLACEMENTS_CUSTID_0 and
            // REPLACEMENTS_CUSTID_1.
            const QString rs = kReplacements + name + QLatin1Char('_') + QString::number(i);
            ini.WriteString(rs, QStringLiteral("TextToFind"), f.Replacements[i].TextToFind);
            ini.WriteString(rs, QStringLiteral("ReplaceWith"), f.Replacements[i].ReplaceWith);
            ini.WriteBool(rs, QStringLiteral("IgnoreCase"), f.Replacements[i].IgnoreCase);
        }
    }
}

void vaccoraReadFieldFormats(const TImportIniFile& ini, TImportFieldFormats& formats,
                             const std::function<QString(const QString&)>& fieldName)
{
    const QStringList sections = ini.Sections();
    // Finds the format for a section's field name, adding one when formats has none. Returns null
    // when the name is empty or fieldName maps it to empty.
    auto formatFor = [&](const QString& field) -> TImportFieldFormat* {
        if (field.isEmpty()) return nullptr;
        const QString name = fieldName(field);
        if (name.isEmpty()) return nullptr;
        TImportFieldFormat* f = formats.Find(name);
        return f ? f : &formats.Add(name);
    };
    for (const QString& sec : sections) {
        // Matched without regard to case and anywhere in the section name; the text after the
        // prefix is taken as the field name.
        const int at = sec.indexOf(kDataFormats, 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        TImportFieldFormat* f = formatFor(sec.mid(at + kDataFormats.size()));
        if (!f) continue;
        // Cleared here so the field's replacements come only from the REPLACEMENTS_ sections read
        // in the second loop.
        f->Replacements.clear();
        // Every key defaults to the format's current value, so keys the writer left out keep what
        // the field already had.
        f->GeneratorValue = ini.ReadInt64(sec, QStringLiteral("GeneratorValue"), f->GeneratorValue);
        f->GeneratorStep = ini.ReadInteger(sec, QStringLiteral("GeneratorStep"), f->GeneratorStep);
        f->ConstantValue = ini.ReadString(sec, QStringLiteral("ConstantValue"), f->ConstantValue);
        f->NullValue = ini.ReadString(sec, QStringLiteral("NullValue"), f->NullValue);
        f->DefaultValue = ini.ReadString(sec, QStringLiteral("DefaultValue"), f->DefaultValue);
        f->LeftQuote = ini.ReadString(sec, QStringLiteral("LeftQuote"), f->LeftQuote);
        f->RightQuote = ini.ReadString(sec, QStringLiteral("RightQuote"), f->RightQuote);
        // ReadRange is given the enum's first and last value as bounds, together with the current
        // value.
        f->QuoteAction =
            (TQuoteAction)ini.ReadRange(sec, QStringLiteral("QuoteAction"), f->QuoteAction, qaNone, qaRemove);
        f->CharCase =
            (TImportCharCase)ini.ReadRange(sec, QStringLiteral("CharCase"), f->CharCase, iccNone, iccUpperFirstWord);
        f->CharSet = (TImportCharSet)ini.ReadRange(sec, QStringLiteral("CharSet"), f->CharSet, icsNone, icsOem);
    }
    // Runs after the first loop so that a field's list is cleared before its replacements are
    // appended, not after.
    for (const QString& sec : sections) {
        if (!sec.startsWith(kReplacements, Qt::CaseInsensitive)) continue;
        const int lastUnderscore = sec.lastIndexOf(QLatin1Char('_'));
        const int prefix = kReplacements.size();
        // Needs an underscore after the prefix. E.g. REPLACEMENTS_CUST_ID_2 has its last
        // underscore at 20, and mid(13, 7) gives CUST_ID. REPLACEMENTS_X has its last underscore
        // at 12, below 13, and is skipped.
        if (lastUnderscore < prefix) continue;
        TImportFieldFormat* f = formatFor(sec.mid(prefix, lastUnderscore - prefix));
        if (!f) continue;
        TImportReplacement r;
        r.TextToFind = ini.ReadString(sec, QStringLiteral("TextToFind"), QString());
        r.ReplaceWith = ini.ReadString(sec, QStringLiteral("ReplaceWith"), QString());
        r.IgnoreCase = ini.ReadBool(sec, QStringLiteral("IgnoreCase"), false);
        // A replacement equal to one already listed is dropped; the others are appended in the
        // order Sections lists them.
        bool present = false;
        for (const auto& x : f->Replacements) present = present || x == r;
        if (!present) f->Replacements.push_back(r);
    }
}
