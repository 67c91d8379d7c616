// Fuzz entry of the text sniffer: any bytes, read as delimited and as fixed
// width, with two desktops. The proposal must hold together: breaks in
// order without overlap, a delimiter only with at least two fields, the
// skip count within the sample, a decimal separator that differs from the
// thousand separator. The name key runs over the names found.
#include "import/common/FieldNames.h"
#include "import/sources/text/TextSniffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const TImportFormats desktop = (sel & 1) ? TImportFormats::ProgramDefaults() : TImportFormats();
    const TTextSniff s = vaccoraSniffTextBytes(bytes, desktop, (sel & 2) != 0);
    int end = 0;
    for (const TTextColumnBreak& b : s.FixedColumns) {
        if (b.Start < end || b.Length < 1) __builtin_trap();
        end = b.Start + b.Length;
    }
    if ((!s.Delimiter.isNull() && !(sel & 2) && s.Columns < 2) || s.SkipLines < 0 || s.SkipLines > s.SampleRecords)
        __builtin_trap();
    if (s.DecimalDetected && s.Formats.DecimalSeparator == s.Formats.ThousandSeparator) __builtin_trap();
    size_t total = 0;
    for (const QString& n : s.Names) total += size_t(vaccoraFieldNameKey(n).size());
    return total == size_t(-1);
}
