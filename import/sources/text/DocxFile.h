// Word 2007 documents (.docx): every table of word/document.xml, nested
// tables included (numbered after the table that holds them), as rows of
// cell texts. Paragraphs of a cell are joined by CR; horizontal spans take
// as many positions as grid columns they cover; pictures become Base64.
#pragma once

#include "import/sources/zipdoc/DocumentFile.h"

#include <QString>

#include <vector>

struct TDocxCell {
    QString Text;
    bool Picture = false;  // Text holds the picture's bytes in Base64
};

struct TDocxTable {
    std::vector<std::vector<TDocxCell>> Rows;
    int rowCount() const { return int(Rows.size()); }
    // 1-based position in a 0-based row; empty outside.
    QString text(int row, int position) const;
};

class TDocxFile : public TBaseDocumentFile {
public:
    static constexpr int MaxSpan = 1000;
    static constexpr qint64 MaxPictureSize = qint64(64) << 20;

    bool NeedFillMerge = false;
    std::vector<TDocxTable> Tables;

protected:
    void loadFromArchive(TZipArchive& archive) override;
    void clear() override { Tables.clear(); }
};
