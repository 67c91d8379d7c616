// The BIFF8 workbook reader and the texts of its cells, on files written by
// xlwt and LibreOffice and on hand-built record streams.
#include "import/sources/spreadsheet/XlsFile.h"

#include "BiffBuilder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Builds the path of a test workbook inside the directory given by the VACCORA_XLS_FIXTURES macro.
QString fixture(const char* name) { return QStringLiteral(VACCORA_XLS_FIXTURES "/") + QLatin1String(name); }

// Reads a fixture into memory so tests can alter its bytes and load them with openBytes; a failed
// open is reported and yields an empty vector.
std::vector<uint8_t> fixtureBytes(const char* name)
{
    QFile f(fixture(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray a = f.readAll();
    return std::vector<uint8_t>(a.begin(), a.end());
}

QString text(const TxlsFile& f, int sheet, int row, int col, const TxlsFormatSettings& fs = {})
{
    const TbiffCell* c = f.cell(sheet, row, col);
    return c ? c->text(fs) : QStringLiteral("<none>");
}

// Runs `fn`, expects an exception with exactly `message`; `fileError` tells
// whether it must be an ExlsFileError.
void expectError(const std::function<void()>& fn, const std::string& message, bool fileError)
{
    // Handlers are tried in order, so ExlsFileError is matched before the general ExlsError
    // handler; the flag then checks which of the two arrived.
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const ExlsFileError& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_TRUE(fileError) << message << " raised as ExlsFileError";
    } catch (const ExlsError& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_FALSE(fileError) << message << " not raised as ExlsFileError";
    }
}

using B = TBiffBuilder;

}  // namespace

TEST(XlsReader, XlwtWorkbookCellTexts)
{
    TxlsFile f(fixture("basic.xls"));
    f.open();
    ASSERT_TRUE(f.loaded());
    ASSERT_EQ(f.worksheetCount(), 2);
    EXPECT_EQ(f.worksheetName(0), QStringLiteral("Data"));
    EXPECT_EQ(f.worksheetName(1), QStringLiteral("Second"));
    // Counts are sizes, covering rows 0..8 and columns 0..3.
    EXPECT_EQ(f.worksheet(0)->rowCount(), 9);
    EXPECT_EQ(f.worksheet(0)->colCount(), 4);

    struct Case {
        int row, col;
        const char* text;
        TxlsValueKind kind;
    };
    // Rows and columns count from 0 here. Dates come from serials: 45000 is 15 March 2023, 0.75 of
    // a day is 18:00, and 61 lands on 1 March 1900. Large numbers keep 15 significant digits
    // (1.23456789012346E17), and small ones switch to exponent form.
    const Case cases[] = {
        {0, 0, "Farm", TxlsValueKind::vkText},
        {1, 0, "3", TxlsValueKind::vkNumber},
        {1, 1, "15.3.2023", TxlsValueKind::vkDateTime},  // custom dd.mm.yyyy
        {1, 2, "21.5", TxlsValueKind::vkNumber},
        {2, 3, "B\u011Bla", TxlsValueKind::vkText},  // 16-bit shared string
        {3, 2, "-4", TxlsValueKind::vkNumber},
        {4, 1, "15.3.2023", TxlsValueKind::vkDateTime},  // built-in format 14, 45000
        {5, 1, "18:00:00", TxlsValueKind::vkDateTime},  // 0.75, time only
        {6, 1, "1.1.1900 12:00:00", TxlsValueKind::vkDateTime},  // 1.5: one day added
        {7, 1, "1.3.1900", TxlsValueKind::vkDateTime},  // 61
        {8, 1, "11.1.1900 12:00:00", TxlsValueKind::vkDateTime},  // "hh" inside quotes
        {4, 2, "1.23456789012346E17", TxlsValueKind::vkNumber},
        {5, 2, "1E-6", TxlsValueKind::vkNumber},
        {4, 3, "true", TxlsValueKind::vkBoolean},
        {5, 3, "false", TxlsValueKind::vkBoolean},
        {6, 3, "#DIV/0!", TxlsValueKind::vkBoolean},
        {7, 3, "", TxlsValueKind::vkOther},
    };
    for (const Case& c : cases) {
        const TbiffCell* cell = f.cell(0, c.row, c.col);
        ASSERT_TRUE(cell) << c.row << "," << c.col;
        EXPECT_EQ(cell->text({}), QString::fromUtf8(c.text)) << c.row << "," << c.col;
        EXPECT_EQ(cell->valueKind(), c.kind) << c.row << "," << c.col;
    }
    // Cell 8,0 has no record in the fixture, unlike the empty vkOther cell at 7,3.
    EXPECT_EQ(text(f, 0, 8, 0), QStringLiteral("<none>"));

    // the run's formats decide the forms
    TxlsFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    fs.LongTimeFormat = QStringLiteral("hh:nn");
    EXPECT_EQ(text(f, 0, 1, 1, fs), QStringLiteral("2023/03/15"));
    EXPECT_EQ(text(f, 0, 1, 2, fs), QStringLiteral("21,5"));
    EXPECT_EQ(text(f, 0, 6, 1, fs), QStringLiteral("1900/01/01 12:00"));

    // reopening reloads without doubling anything
    f.open();
    EXPECT_EQ(f.worksheetCount(), 2);
    f.close();
    EXPECT_FALSE(f.loaded());
    EXPECT_EQ(f.worksheetCount(), 0);
}

TEST(XlsReader, BareStreamWithPaddingLoadsLikeTheCompoundFile)
{
    // basic_stream.biff holds the workbook records without the compound-file container. The loop
    // compares every cell of the first sheet's 9 by 4 area with the compound file's.
    TxlsFile compound(fixture("basic.xls")), bare(fixture("basic_stream.biff"));
    compound.open();
    bare.open();
    ASSERT_EQ(bare.worksheetCount(), 2);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(text(bare, 0, r, c), text(compound, 0, r, c));
}

TEST(XlsReader, LibreOfficeAndGnumericFormulasAndMulRk)
{
    // Both files carry the same grid: cell (r, c) of columns A..C holds (r+1)*10+c, so row 0 reads
    // 10, 11, 12, and column D holds twice column A.
    for (const char* file : {"lo_formulas.xls", "gnumeric_formulas.xls"}) {
        SCOPED_TRACE(file);
        TxlsFile f(fixture(file));
        f.open();
        ASSERT_EQ(f.worksheetCount(), 1);
        // A..C: MULRK (LibreOffice) or RK; D: =A*2, shared by LibreOffice
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(text(f, 0, r, c), QString::number((r + 1) * 10 + c));
            EXPECT_EQ(text(f, 0, r, 3), QString::number((r + 1) * 20));
        }
        // Row 8 holds formulas whose cached results are read, not evaluated. A string result gives
        // its text, an error gives empty text and a boolean gives "True", unlike the boolean cell
        // reading "true" in basic.xls. A number result is never formatted as a date.
        EXPECT_EQ(text(f, 0, 8, 0), QStringLiteral("abcd"));  // cached text from STRING
        EXPECT_EQ(text(f, 0, 8, 1), QString());  // cached error
        EXPECT_EQ(text(f, 0, 8, 2), QStringLiteral("True"));  // cached boolean
        EXPECT_EQ(text(f, 0, 8, 3), QStringLiteral("45000"));  // never a date
    }
}

TEST(XlsReader, SharedStringsAcrossContinue)
{
    TxlsFile f(fixture("sst_continue.xls"));
    f.open();
    // Strings alternate between 40 repeats of an ASCII phrase and 30 of a phrase with non-ASCII
    // letters, each tagged with its two-digit index. Together they exceed one BIFF8 record, so the
    // table must be reassembled across CONTINUE records.
    for (int i = 0; i < 40; ++i) {
        QString expected;
        for (int k = 0; k < (i % 2 ? 30 : 40); ++k)
            expected += (i % 2 ? QString::fromUtf8("Žluťoučký kůň %1 ") : QStringLiteral("plain text %1 "))
                            .arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(text(f, 0, i, 0), expected) << i;
    }
}

TEST(XlsReader, SheetsNamedAlikeAndLookupLimits)
{
    // findWorksheet ignores case and returns the first match, so both spellings find sheet 0
    // although sheet 1 is named exactly "data".
    TxlsFile f(fixture("two_sheets.xls"));
    f.open();
    EXPECT_EQ(f.worksheetName(1), QStringLiteral("data"));
    EXPECT_EQ(f.findWorksheet(QStringLiteral("DATA")), 0);
    EXPECT_EQ(f.findWorksheet(QStringLiteral("data")), 0);
    EXPECT_EQ(f.findWorksheet(QStringLiteral("other")), -1);
    EXPECT_EQ(text(f, 1, 0, 0), QStringLiteral("second"));
    // Row 10 is within limits but empty, which gives null. Rows past 65535 or columns past 255
    // raise ExlsFileError instead.
    EXPECT_EQ(f.cell(0, 10, 0), nullptr);
    expectError([&] { f.cell(0, 70000, 0); }, "Invalid Row (70000)", true);
    expectError([&] { f.cell(0, 0, 256); }, "Invalid Column (256)", true);
}

TEST(XlsReader, HandBuiltStreamsLoad)
{
    // Builds a BIFF8 stream record by record: globals naming three sheets, then one substream per
    // sheet in the same order.
    B b;
    // The second list sets the formats of the XFs, giving XF 1 the built-in date format 14; the
    // NUMBER at D1 below uses it.
    b.globals({"S", "Chart", "T"}, {0, 14});
    b.bof(0x0010);
    // cells of one row arrive out of column order; the lookup sorts on demand
    b.number(0, 5, 5.5).number(0, 1, 1.5).number(0, 3, 45000, 1);
    // RK values pack a 30-bit value with two flags: bit 1 marks an integer and bit 0 a division by
    // 100. 0x00000002 is the integer 0, and (1234 << 2) | 3 is 1234 / 100 = 12.34. 0x3FF00001
    // keeps the top 30 bits of the double 1.0 with the division flag set, giving 0.01.
    b.rk(1, 0, 0x00000002).rk(1, 1, (1234u << 2) | 3).rk(1, 2, 0x3FF00001);
    {  // MULRK of three values at columns 2..4 of row 2, then MULBLANK
        // MULRK body: the row, the first column, an XF and an RK value per cell, then the last
        // column (4). The values 7, 8 and 9 are RK integers.
        B::Bytes m;
        B::put16(m, 2);
        B::put16(m, 2);
        for (uint32_t v : {(7u << 2) | 2, (8u << 2) | 2, (9u << 2) | 2}) {
            B::put16(m, 0);
            B::put32(m, v);
        }
        B::put16(m, 4);
        b.rec(0x00BD, m);
        // MULBLANK body: row 3, first column 0, two XFs, last column 1. This gives blank cells at
        // columns 0 and 1 that read as empty text, while column 2 of that row has no record.
        B::Bytes z;
        B::put16(z, 3);
        B::put16(z, 0);
        B::put16(z, 0);
        B::put16(z, 0);
        B::put16(z, 1);
        b.rec(0x00BE, z);
    }
    {  // an array formula: FORMULA, ARRAY, then the STRING of its text result
        // The 8-byte result starts with 0 and ends in 0xFFFF, which in BIFF8 marks a string result
        // held in the following STRING record. Flags, a 4-byte field, a token length of 1 and the
        // single token byte follow.
        B::Bytes f = B::cell(4, 0, 0);
        f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
        B::put16(f, 0);
        B::put32(f, 0);
        B::put16(f, 1);
        f.push_back(0x03);
        b.rec(0x0006, f);
        // ARRAY covers rows 4..4 and columns 0..0, the formula's own cell; STRING then supplies
        // the text "array text".
        b.rec(0x0221, {4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        b.rec(0x0207, B::str16("array text"));
    }
    b.eof();
    // A substream of type 0x0020 is a chart and gets no worksheet entry, so the next worksheet
    // substream takes the third bound-sheet name, "T".
    b.bof(0x0020).rec(0x1002, {0, 0, 0, 0}).eof();  // chart sheet: passed over
    // an embedded chart between cells; a BLANK and then a LABEL for B2, a
    // LABEL and then a NUMBER for C2: the later record stands
    b.bof(0x0010).label(0, 0, "second").rec(0x0201, B::cell(1, 1, 0));
    b.bof(0x0020).rec(0x1002, {0, 0, 0, 0}).bof(0x0020).eof().eof();
    // Later records for the same cell replace earlier ones, as the cell counts checked below
    // confirm.
    b.label(1, 1, "later").label(1, 2, "earlier").number(1, 2, 7).eof();
    // Trailing zero bytes after the last EOF must be tolerated, as a storage stream may be padded.
    b.data.resize(b.data.size() + 300, 0);  // zero padding of a storage stream

    TxlsFile f;
    f.openBytes(b.data);
    ASSERT_EQ(f.worksheetCount(), 2);
    EXPECT_EQ(f.worksheetName(1), QStringLiteral("T"));
    EXPECT_EQ(text(f, 0, 0, 1), QStringLiteral("1.5"));
    EXPECT_EQ(text(f, 0, 0, 3), QStringLiteral("15.3.2023"));
    EXPECT_EQ(text(f, 0, 0, 5), QStringLiteral("5.5"));
    EXPECT_EQ(text(f, 0, 0, 4), QStringLiteral("<none>"));
    EXPECT_EQ(text(f, 0, 1, 0), QStringLiteral("0"));
    EXPECT_EQ(text(f, 0, 1, 1), QStringLiteral("12.34"));
    EXPECT_EQ(text(f, 0, 1, 2), QStringLiteral("0.01"));
    EXPECT_EQ(text(f, 0, 2, 2) + text(f, 0, 2, 3) + text(f, 0, 2, 4), QStringLiteral("789"));
    EXPECT_EQ(text(f, 0, 3, 1), QString());
    EXPECT_EQ(text(f, 0, 3, 2), QStringLiteral("<none>"));
    EXPECT_EQ(text(f, 0, 4, 0), QStringLiteral("array text"));
    // MinCol and MaxCol span all records of the row, whatever order they arrived in (5, 1, 3).
    EXPECT_EQ(f.worksheet(0)->Rows[0].MinCol, 1);
    EXPECT_EQ(f.worksheet(0)->Rows[0].MaxCol, 5);
    EXPECT_EQ(text(f, 1, 0, 0), QStringLiteral("second"));
    EXPECT_EQ(text(f, 1, 1, 1), QStringLiteral("later"));
    EXPECT_EQ(text(f, 1, 1, 2), QStringLiteral("7"));
    // One record per cell remains after replacement: row 1 keeps B2 and C2, and column C keeps
    // only the NUMBER.
    EXPECT_EQ(f.worksheet(1)->Rows[1].cells().size(), 2u);
    EXPECT_EQ(f.worksheet(1)->Cols[2].cells().size(), 1u);
}

TEST(XlsReader, StringsSwitchWidthInContinue)
{
    B b;
    // Globals with one XF and one bound sheet; the SST record follows them.
    b.bof(0x0005).xf(0).boundSheet("S");
    B::Bytes sst;
    // The SST starts with the total and unique string counts, both 3.
    B::put32(sst, 3);
    B::put32(sst, 3);
    // 1: "abcd" 8-bit, continued 16-bit
    B::put16(sst, 10);
    sst.push_back(0);
    for (char c : std::string("abcd")) sst.push_back(uint8_t(c));
    // String 1 declares 10 characters, but only "abcd" fits in the SST record. The CONTINUE opens
    // with a flag byte of 1, so the remaining six characters are read as 16-bit.
    b.rec(0x00FC, sst);
    B::Bytes c1 {0x01};
    for (char16_t c : std::u16string(u"\u0159efghi")) B::put16(c1, c);
    // 2: 16-bit "ŽŽ", continued 8-bit "xyz"
    B::put16(c1, 5);
    c1.push_back(1);
    B::put16(c1, 0x017D);
    B::put16(c1, 0x017D);
    b.rec(0x003C, c1);
    // The second CONTINUE begins with flag 0, so the rest of string 2, "xyz", is 8-bit. String 3
    // then starts on a string boundary with its own header.
    B::Bytes c2 {0x00, 'x', 'y', 'z'};
    // 3: starts in this CONTINUE with its own header
    B::Bytes s3 = B::str16("whole");
    c2.insert(c2.end(), s3.begin(), s3.end());
    b.rec(0x003C, c2);
    b.eof();
    b.bof(0x0010);
    // Three LABELSST cells in column A point at SST entries 0, 1 and 2.
    for (unsigned i = 0; i < 3; ++i) {
        B::Bytes l = B::cell(i, 0, 0);
        B::put32(l, i);
        b.rec(0x00FD, l);
    }
    b.eof();

    TxlsFile f;
    f.openBytes(b.data);
    EXPECT_EQ(text(f, 0, 0, 0), QString::fromUtf8("abcd\u0159efghi"));
    EXPECT_EQ(text(f, 0, 1, 0), QString::fromUtf8("\u017D\u017Dxyz"));
    EXPECT_EQ(text(f, 0, 2, 0), QStringLiteral("whole"));
    const auto& sstList = f.workbook().globals().SST;
    ASSERT_EQ(sstList.size(), 3u);
    // The assertions expect Wide to be set when any piece of a string was 16-bit, whichever piece
    // came first.
    EXPECT_TRUE(sstList[0]->Value.Wide);
    EXPECT_TRUE(sstList[1]->Value.Wide);
    EXPECT_FALSE(sstList[2]->Value.Wide);
}

TEST(XlsReader, BadStreamsFailWithTheirMessage)
{
    // The message expected for structurally broken streams; expectError also checks whether it
    // arrives as ExlsFileError.
    const std::string invalid = "Error reading Excel records. File invalid";
    // Wraps the records written by body in a one-sheet workbook with its worksheet BOF and EOF.
    auto sheet = [](const std::function<void(B&)>& body) {
        B b;
        b.globals({"S"});
        b.bof(0x0010);
        body(b);
        b.eof();
        return b.data;
    };
    // A FORMULA at A1 whose 5-byte token body is the exp token 0x01 pointing at row 0, column 0,
    // so it needs a SHRFMLA record for that cell.
    auto sharedFormula = [](B& b) {
        B::Bytes f = B::cell(0, 0, 0);
        B::putDouble(f, 0);
        B::put16(f, 0);
        B::put32(f, 0);
        B::put16(f, 5);
        f.push_back(0x01);
        B::put16(f, 0);
        B::put16(f, 0);
        b.rec(0x0006, f);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::string message;
        bool fileError;
    };
    std::vector<Case> cases;
    {
        B b;
        // The second argument is the BIFF version field. 0x0500 is BIFF5, which is refused with
        // its own message rather than the generic one.
        b.bof(0x0005, 0x0500);
        cases.push_back({"BIFF5", b.data, "File is saved with an invalid Excel version", false});
    }
    {
        B b;
        b.number(0, 0, 1);
        cases.push_back({"no BOF first", b.data, invalid, true});
    }
    {
        B b;
        // A macro sheet BOF (0x0040), like a second BOF inside the globals below, is a structural
        // error.
        b.bof(0x0040).eof();
        cases.push_back({"macro sheet", b.data, invalid, true});
    }
    {
        B b;
        b.bof(0x0005).bof(0x0005);
        cases.push_back({"BOF in globals", b.data, invalid, true});
    }
    {
        B b;
        b.globals({"S"});
        b.bof(0x0010);
        // A NUMBER header declares 40 bytes but only 4 follow, so the stream ends inside the body.
        // Unlike the cases around it, this one is not an ExlsFileError.
        b.data.insert(b.data.end(), {0x03, 0x02, 40, 0, 1, 2, 3});
        cases.push_back({"short body", b.data, invalid, false});
    }
    // STRING is accepted only after a formula with a string result; after a plain NUMBER it breaks
    // the structure.
    cases.push_back(
        {"STRING after NUMBER", sheet([](B& b) { b.number(0, 0, 1).rec(0x0207, B::str16("x")); }), invalid, true});
    // LABELSST index 0 with no SST in the globals.
    cases.push_back({"LABELSST index", sheet([](B& b) {
                         B::Bytes l = B::cell(0, 0, 0);
                         B::put32(l, 0);
                         b.rec(0x00FD, l);
                     }),
                     invalid, true});
    // A 3-byte NUMBER body is too short for its cell header, and the message names the record ID.
    cases.push_back({"short cell", sheet([](B& b) {
                         b.rec(0x0203, {1, 0, 2});
                     }),
                     "Record with ID 0x203 is invalid", true});
    // A LABEL declaring 10 characters but holding only 2 would read past the record's end.
    cases.push_back({"LABEL past end", sheet([](B& b) {
                         B::Bytes l = B::cell(0, 0, 0);
                         B::put16(l, 10);
                         l.insert(l.end(), {0, 'a', 'b'});
                         b.rec(0x0204, l);
                     }),
                     "Error reading record", true});
    cases.push_back({"shared formula without SHRFMLA", sheet(sharedFormula), "Shared Formula not found", false});
    {
        B b;
        // 0x002F is FILEPASS. Its presence in the globals stops loading with a message asking for
        // an unencrypted copy.
        b.bof(0x0005).rec(0x002F, {0, 0, 0x7A, 0x14, 0xAF, 0x83}).boundSheet("S").eof();
        cases.push_back(
            {"encrypted", b.data, "The workbook is encrypted; save it without a password and import it again", false});
    }
    // The SHRFMLA covers A1 with a single token byte, 0xFF, which the reader does not know. The
    // error names the formula's cell, counted from 1, and the token.
    cases.push_back({"unknown token", sheet([&](B& b) {
                         sharedFormula(b);
                         B::Bytes s;
                         B::put16(s, 0);
                         B::put16(s, 0);
                         // After the first and last row come the first and last column, a reserved
                         // byte and a use count of 1, then the token length.
                         s.insert(s.end(), {0, 0, 0, 1});
                         B::put16(s, 1);
                         s.push_back(0xFF);
                         b.rec(0x04BC, s);
                     }),
                     "Formula at Row 1, column 1 is not supported. Token Id: 0xFF", false});
    // A fresh TxlsFile per case keeps one case's failure from affecting the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TxlsFile f;
        expectError([&] { f.openBytes(c.data); }, c.message, c.fileError);
    }
}

// Files from other projects' test data that Excel and other readers accept:
// an embedded chart, array formulas, a shared formula referred to from inside
// its range, two records for one cell, the 1904 date system, encryption.
TEST(XlsReader, RealWorldWorkbooks)
{
    // Opens a workbook from the directory given by VACCORA_SHARED_XLS and returns it through a
    // unique_ptr.
    auto open = [](const char* name) {
        auto f = std::make_unique<TxlsFile>(QStringLiteral(VACCORA_SHARED_XLS "/") + QLatin1String(name));
        f->open();
        return f;
    };
    auto column = [](const TxlsFile& f, int sheet, int col, int from, int to) {
        QStringList out;
        for (int r = from; r <= to; ++r) out << text(f, sheet, r, col);
        return out.join(QLatin1Char(' '));
    };
    {
        auto f = open("embedded_chart.xls");
        ASSERT_EQ(f->worksheetCount(), 3);
        EXPECT_EQ(column(*f, 0, 0, 0, 5), QStringLiteral("1 2 3 4 5 6"));
        EXPECT_EQ(column(*f, 0, 1, 0, 5), QStringLiteral("10 12 14 9 15 17"));
        EXPECT_EQ(f->worksheetName(2), QStringLiteral("Sheet3"));
    }
    {
        auto f = open("array_formulas.xls");
        EXPECT_EQ(column(*f, 0, 1, 0, 5), QStringLiteral("1 2 3 4 5 55"));
        EXPECT_EQ(column(*f, 0, 2, 0, 5), QStringLiteral("1 2 3 4 5 "));  // F6 holds #VALUE!
    }
    {
        auto f = open("shared_formula_inside.xls");
        EXPECT_EQ(column(*f, 0, 0, 18, 26), QStringLiteral("0 0 0 0 0 0 0 0 0"));
    }
    {
        auto f = open("blank_then_label.xls");
        const int s = f->findWorksheet(QStringLiteral("Qualified Product List"));
        ASSERT_GE(s, 0);
        EXPECT_EQ(text(*f, s, 13, 1), QStringLiteral("Carrier Interamerica Corporation"));
        EXPECT_EQ(text(*f, s, 15, 4), QStringLiteral("CG43AX018PH3H1C"));
        // Counts every non-empty text cell of the sheet, row by row, across all rows the sheet
        // reports.
        int texts = 0;
        const TxlsWorkSheet* ws = f->worksheet(s);
        for (int r = 0; r < ws->rowCount(); ++r)
            for (const TbiffCell* c : ws->Rows[size_t(r)].cells())
                texts += c->valueKind() == TxlsValueKind::vkText && !c->text({}).isEmpty();
        EXPECT_EQ(texts, 1332);  // as python3-xlrd counts them
    }
    {
        auto f = open("date1904.xls");
        // column B holds formulas, whose results are shown as numbers
        EXPECT_EQ(column(*f, 0, 0, 0, 1), QStringLiteral("1.1.2022 31.12.2022"));
    }
    {  // LibreOffice: a chart inside the worksheet, an array formula in C1:C4
        TxlsFile f(fixture("lo_chart_array.xls"));
        f.open();
        EXPECT_EQ(column(f, 0, 2, 0, 3), QStringLiteral("20 24 28 18"));
        EXPECT_EQ(text(f, 0, 4, 0), QStringLiteral("after"));
    }
    {  // xlwt in the 1904 system: the serial 1 is 2 January 1904
        TxlsFile f(fixture("date1904.xls"));
        f.open();
        // Four values: the third cell holds a date with a time, so its text contains a space of
        // its own.
        EXPECT_EQ(column(f, 0, 0, 0, 3), QStringLiteral("15.3.2023 2.1.1904 31.1.2013 6:30:00 42.5"));
    }
    // Encryption is reported as ExlsError, not ExlsFileError.
    TxlsFile encrypted(QStringLiteral(VACCORA_SHARED_XLS "/encrypted_xor.xls"));
    expectError([&] { encrypted.open(); }, "The workbook is encrypted; save it without a password and import it again",
                false);
}

TEST(XlsReader, FileAndStorageErrors)
{
    // A file without a name, or with a missing path, fails before any reading, as ExlsFileError.
    TxlsFile none;
    expectError([&] { none.open(); }, "File name is not defined", true);
    TxlsFile missing(QStringLiteral("/nonexistent/x.xls"));
    expectError([&] { missing.open(); }, "File /nonexistent/x.xls does not exist", true);

    // the workbook stream under another name: lower case, and the old "Book"
    const std::vector<uint8_t> good = fixtureBytes("basic.xls");
    // Locates the UTF-16 name "Workbook" (16 bytes) in the compound file's directory. Reading the
    // u16string's raw bytes matches the file's little-endian order only on a little-endian host.
    const std::u16string name = u"Workbook";
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(name.data());
    auto at = std::search(good.begin(), good.end(), raw, raw + 16);
    ASSERT_NE(at, good.end());
    const size_t off = size_t(at - good.begin());
    std::vector<uint8_t> lower = good;
    // Lower-casing the first letter is enough for the stream not to be recognised.
    lower[off] = 'w';
    std::vector<uint8_t> book = good;
    const char16_t bookName[8] = {u'B', u'o', u'o', u'k', 0, 0, 0, 0};
    std::memcpy(book.data() + off, bookName, 16);
    // In a compound-file directory entry, the name length in bytes, terminator included, sits at
    // offset 64; 10 covers "Book" and its null.
    book[off + 64] = 10;
    for (const auto& bytes : {lower, book}) {
        TxlsFile f(QStringLiteral("x.xls"));
        expectError([&] { f.openBytes(bytes); }, "File x.xls is not an Excel Workbook", true);
    }
    // a damaged compound file is reported, not read past its end
    std::vector<uint8_t> cut(good.begin(), good.begin() + 600);
    TxlsFile f(QStringLiteral("cut.xls"));
    expectError([&] { f.openBytes(cut); }, "The compound file cut.xls is damaged", false);
}
