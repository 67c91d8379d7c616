// Fuzz entry of the DOCX table reader: document.xml, its relationships and
// one media part built into an archive from the input.
#include "fuzz_zip.h"
#include "import/sources/text/DocxFile.h"
#include "import/sources/zipdoc/ZipDocMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzDocument doc =
        fuzzDocument(data, size, {"word/document.xml", "word/_rels/document.xml.rels", "word/media/image1.png"});
    TDocxFile f;
    f.NeedFillMerge = doc.options & 1;
    size_t total = 0;
    try {
        f.loadBytes(doc.archive);
        for (const TDocxTable& t : f.Tables)
            for (int r = 0; r < t.rowCount(); ++r)
                for (int p = 1; p <= int(t.Rows[size_t(r)].size()); ++p) total += size_t(t.text(r, p).size());
    } catch (const EZipDocError&) {
    }
    return total == size_t(-1);
}
