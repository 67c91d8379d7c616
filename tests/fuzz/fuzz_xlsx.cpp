// Fuzz entry of the XLSX reader: workbook, relationships, styles, shared
// strings and two worksheets built into an archive from the input; every
// cell's text and a few maps walked afterwards.
#include "fuzz_zip.h"
#include "import/sources/spreadsheet/XlsxFile.h"
#include "import/sources/spreadsheet/XlsxMap.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

// Input that begins with "PK" is used as the archive as it stands, with options 0. Any other input
// gives an options byte, then up to six texts split on "\n--\n" and stored under the names in this
// order, so the third text becomes the shared strings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDocument doc = fuzzDocument(data, size,
                                          {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                           "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"});
    TXlsxFile f;
    // Bits 0, 1 and 2 of the options byte set hidden-sheet loading, merge filling and a comma
    // decimal separator. The map items below reuse bits 0 and 1, and also the top two bits.
    f.LoadHiddenSheet = doc.options & 1;
    f.NeedFillMerge = doc.options & 2;
    if (doc.options & 4) f.Format.DecimalSeparator = QLatin1Char(',');
    size_t total = 0;
    // A load error ends only the sheet walk. The map walks below still run and read sheet 0 only
    // when sheetCount() is non-zero.
    try {
        f.loadBytes(doc.archive);
        for (int i = 0; i < f.sheetCount(); ++i) {
            const TXlsxWorkSheet& s = f.sheet(i);
            s.Grid.forEachCell([&](uint32_t, uint32_t, std::string_view v) { total += v.size(); });
            // Reads the two corners (1,1) and (MaxCol, MaxRow) as the sheet reports them, so a bad
            // extent reaches cellText.
            total += size_t(s.cellText(1, 1).size() + s.cellText(s.MaxCol, s.MaxRow).size());
        }
    } catch (const EZipDocError&) {
    }
    for (const char* entry :
         {"F=A1-COLFINISH", "F=[Sheet1]B;[:2]C3-A3", "F=3-ROWFINISH", "F=x;;[:y]ROWSTART-COLSTART"}) {
        try {
            TXlsxMapItem item(QString::fromLatin1(entry), doc.options & 3, doc.options >> 6);
            TXlsxMapPosition p;
            // Caps each map walk at 50 positions.
            for (int k = 0; k < 50 && item.next(p); ++k)
                if (f.sheetCount()) total += size_t(f.sheet(0).cellText(p.Col, p.Row).size());
        } catch (const EZipDocError&) {
        }
    }
    // Keeps the sum in use; the result is 0 unless total equals the largest size_t.
    return total == size_t(-1);
}
