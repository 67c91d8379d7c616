// Fuzz entry of value conversion with formats taken from the input. The
// first line holds the separators (decimal, thousand, date, time), the next
// lines the short date, long date, short and long time formats, the boolean
// and null words and a field's null value; the rest are cell texts, one per
// row. Each text passes a field format (null and default, replacements,
// quotes, letter case) beside a generated column, and both are converted for
// every field type and read by the date-format parser.
#include "import/common/DateNumberText.h"
#include "import/engine/ImportConvert.h"
#include "import/engine/ImportEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Hands one text per row to the engine under column V.
class TLineSource : public TImportEngine {
public:
    QStringList Texts;
    bool ValidateSettings() override { return true; }
    void BeginRows() override { m_pos = 0; }
    bool HasRow() override { return m_pos < Texts.size(); }
    bool SkipRow() override { return false; }
    void ReadRow() override
    {
        Row().ClearValues();
        Row().SetValue(QStringLiteral("V"), Texts[m_pos]);
        RowEmpty = Texts[m_pos].isEmpty();
        for (int i = 0; i < Row().Count(); ++i) ApplyFieldFormat(Row()[i]);
    }
    TImportResult WriteRow() override { return TImportResult::Stop; }
    void NextRow() override { ++m_pos; }
    void EndRows() override { }

private:
    qsizetype m_pos = 0;
};

const TFieldType kTypes[] = {TFieldType::ftSmallint, TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftFloat,
                             TFieldType::ftString,   TFieldType::ftDate,    TFieldType::ftDateTime, TFieldType::ftTime,
                             TFieldType::ftBoolean,  TFieldType::ftBlob,    TFieldType::ftUnknown};

QChar charAt(const QString& s, int i, QChar fallback) { return i < s.size() ? s[i] : fallback; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    // generator value and step come from the first 12 bytes when present
    qint64 genValue = 0;
    qint32 genStep = 0;
    if (size >= 12) {
        std::memcpy(&genValue, data, 8);
        std::memcpy(&genStep, data + 8, 4);
        data += 12;
        size -= 12;
    }
    const QStringList lines = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n');
    if (lines.size() < 9) return 0;
    TImportFormats f = TImportFormats::ProgramDefaults();
    f.DecimalSeparator = charAt(lines[0], 0, f.DecimalSeparator);
    f.ThousandSeparator = charAt(lines[0], 1, f.ThousandSeparator);
    f.DateSeparator = charAt(lines[0], 2, f.DateSeparator);
    f.TimeSeparator = charAt(lines[0], 3, f.TimeSeparator);
    f.ShortDateFormat = lines[1];
    f.LongDateFormat = lines[2];
    f.ShortTimeFormat = lines[3];
    f.LongTimeFormat = lines[4];
    f.BooleanTrue = lines[5].split(u'|');
    f.BooleanFalse = lines[6].split(u'|');
    f.NullValues = lines[7].split(u'|');

    TLineSource engine;
    engine.Formats = f;
    engine.ImportDestination = qidUserDefined;
    engine.Map = QStringList {QStringLiteral("V=1"), QStringLiteral("G=2")};
    TImportFieldFormat& ff = engine.FieldFormats.Add(QStringLiteral("V"));
    ff.NullValue = lines[8];
    ff.DefaultValue = QStringLiteral("''");
    ff.Replacements.push_back({QStringLiteral("#13#10"), QStringLiteral(" "), true});
    ff.QuoteAction = qaRemove;
    ff.LeftQuote = ff.RightQuote = QStringLiteral("\"");
    ff.CharCase = TImportCharCase((genStep & 0x7FFFFFFF) % 5);
    TImportFieldFormat& gen = engine.FieldFormats.Add(QStringLiteral("G"));
    gen.GeneratorValue = genValue;
    gen.GeneratorStep = genStep;
    engine.Texts = lines.mid(9);
    engine.OnUserDefinedImport = [&f](TImportEngine& e, TImportRow& row) {
        for (int k = 0; k < row.Count(); ++k) {
            const QString& text = row[k].Value;
            for (TFieldType type : kTypes) {
                try {
                    (void)e.ConvertText(text, type);
                } catch (const std::exception&) {
                }
            }
            (void)vaccoraParseDateByFormat(text, f.ShortDateFormat);
            double v = 0;
            if (vaccoraTryStrToDateTime(text, f, v)) (void)vaccoraFormatDateTime(f.LongDateFormat, v, f);
        }
    };
    try {
        engine.Execute();
    } catch (const std::exception&) {
    }
    return 0;
}
