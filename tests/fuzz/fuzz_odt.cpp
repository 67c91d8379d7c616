// Fuzz entry of the ODT table reader: content.xml built into an archive
// from the input; every table's cells walked afterwards.
#include "fuzz_zip.h"
#include "import/sources/text/OdtFile.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDocument doc = fuzzDocument(data, size, {"content.xml"});
    TODTFile f;
    size_t total = 0;
    try {
        f.loadBytes(doc.archive);
        for (const TODTTable& t : f.Tables) {
            for (auto it = t.Cells.cbegin(); it != t.Cells.cend(); ++it) total += size_t(it.value().size());
            total += size_t(t.text(t.ColCount - 1, t.RowCount - 1).size());
        }
    } catch (const EZipDocError&) {
    }
    return total == size_t(-1);
}
