// Fuzz entry of the HTML table reader: encoding detection, parsing, the
// table walk and the rendered cell texts. The first byte chooses the
// fallback code page.
#include "import/sources/text/HtmlFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int pages[] = {0, 1250, 1251, 932};
    THTMLFile f;
    f.LoadBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), pages[data[0] % 4]);
    qsizetype total = 0;
    for (const THTMLTable& t : f.Tables)
        for (const THTMLRow& r : t.Rows)
            for (const THTMLCell& c : r.Cells) total += c.Text.size();
    return total < 0;
}
