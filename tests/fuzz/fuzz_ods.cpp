// Fuzz entry of the ODS reader: content.xml built into an archive from the
// input; every table's cells walked afterwards.
#include "fuzz_zip.h"
#include "import/sources/spreadsheet/OdsFile.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDocument doc = fuzzDocument(data, size, {"content.xml"});
    TODSFile f;
    f.NotExpandMergedValue = !(doc.options & 1);
    size_t total = 0;
    try {
        f.loadBytes(doc.archive);
        for (int i = 0; i < f.sheetCount(); ++i) {
            const TODSSpreadSheet& s = f.sheet(i);
            s.Grid.forEachCell([&](uint32_t, uint32_t, std::string_view v) { total += v.size(); });
            total += size_t(s.text(s.colCount() - 1, s.rowCount() - 1).size());
        }
    } catch (const EZipDocError&) {
    }
    return total == size_t(-1);
}
