// TDBFRead over tables written by python3-dbf (tests/fixtures/dbf) and over
// hand-built headers for the damaged shapes no writer produces.
#include "import/sources/text/DbfRead.h"

#include "DocTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Folder of the fixture tables, taken from a macro the build defines; every fixture case joins a
// file name to it with a slash.
const QString kDir = QStringLiteral(VACCORA_DBF_FIXTURES);

// One record as the tests compare it: the deletion flag and each field's text in descriptor order.
struct TRecord {
    bool Deleted;
    QStringList Values;
};

// Drains the reader from where it stands, so a reader that has already read some records yields
// only the rest. With trim on, the padding of fixed-width fields is dropped, so expectations can
// be written without it. The reader is left at end of file.
std::vector<TRecord> readAll(TDBFRead& r, bool trim = true)
{
    std::vector<TRecord> out;
    while (r.NextRecord()) {
        TRecord rec {r.Deleted(), {}};
        for (int i = 0; i < r.FieldCount(); ++i) rec.Values << (trim ? r.FieldText(i).trimmed() : r.FieldText(i));
        out.push_back(rec);
    }
    return out;
}

// A table header with the given descriptors (name, type, length, decimals)
// followed by `records` raw record bytes.
QByteArray table(quint8 version, quint32 count, const std::vector<std::tuple<QByteArray, char, int, int>>& fields,
                 const QByteArray& records, bool terminator = true)
{
    // The 32-byte main header: byte 0 is the version, bytes 4..7 hold the record count lowest byte
    // first, and bytes 8..9 hold the header length. All other bytes stay zero, including the
    // record length at bytes 10..11.
    QByteArray h(32, '\0');
    h[0] = char(version);
    // For example, a count of 5 is written as 05 00 00 00.
    for (int i = 0; i < 4; ++i) h[4 + i] = char((count >> (8 * i)) & 0xFF);
    QByteArray d;
    for (const auto& [name, type, len, dec] : fields) {
        // Each descriptor is 32 bytes: the zero-padded name from offset 0, the type at 11, the
        // length at 16 and the decimal count at 17. A name of up to 11 bytes fits before the type
        // byte.
        QByteArray f(32, '\0');
        f.replace(0, name.size(), name);
        f[11] = type;
        // char() keeps only the low 8 bits, so a length above 255 has to be split across this byte
        // and the decimal byte by the caller.
        f[16] = char(len);
        f[17] = char(dec);
        d += f;
    }
    // 0x0D closes the descriptor array; passing false builds headers without it, as HeaderErrors
    // does for its field-less tables.
    if (terminator) d += '\x0D';
    // The header length counts the main header, the descriptors and the terminator. For example,
    // one field with a terminator gives 32 + 32 + 1 = 65, stored as 0x41 0x00.
    const int hl = 32 + d.size();
    h[8] = char(hl & 0xFF);
    h[9] = char(hl >> 8);
    return h + d + records;
}

// QFile closes the file in its destructor when this returns, so the bytes are on disk before a
// reader is built from the returned path.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

// The code page is set before any record is read. Each fixture is then checked for its version
// byte, memo kind, NAME:type field list, declared count, every record's deleted flag and trimmed
// values, and the state the reader ends in.
TEST(DbfRead, FixturesOfEveryVersion)
{
    struct TCase {
        QString File;
        int CodePage;
        quint8 Version;
        TDBFRead::TMemoKind Memo;
        QString Fields;  // name:type, ...
        std::vector<TRecord> Records;
    };
    // Longer than 512 bytes, so in the .dbt memo file it runs past a single block.
    const QString longNote = QStringLiteral("Dlouhá poznámka ") + QString(600, u'x') + QStringLiteral(" konec");
    const std::vector<TCase> cases = {
        {"db3_memo.dbf",
         1250,
         0x83,
         TDBFRead::mkDbt,
         "NAME:C,FARM:N,TDAY:D,MILK:N,OK:L,NOTE:M",
         {{false, {"Žluťoučký", "3", "20230517", "28.50", "T", "první"}},
          {true, {"Deleted cow", "12", "20230517", "1.25", "F", ""}},
          {false, {"Bára", "147", "", "7.00", "?", longNote}}}},
        {"fp_memo.dbf",
         1250,
         0xF5,
         TDBFRead::mkFpt,
         "NAME:C,FARM:N,TDAY:D,NOTE:M",
         {{false, {"Růžena", "3", "20230517", "řádek 1\r\nřádek 2"}}, {false, {"Květa", "12", "20240102", ""}}}},
        {"vfp_types.dbf",
         1250,
         0x30,
         TDBFRead::mkFpt,
         "NAME:C,CNT:I,STAMP:T,PRICE:Y,MILK:B,NOTE:M",
         {{false, {"Čestmír", "-42", "2023-05-17T06:30:15.000", "12.345", "28.75", "poznámka čř"}},
          {false, {"Zero", "0", "", "0", "0.1", ""}}}},
        {"utf8.dbf",
         65001,
         0x03,
         TDBFRead::mkNone,
         "NAME:C,FARM:N",
         {{false, {"Šťastná", "3"}}, {false, {"Ωmega ∑", "4"}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        TDBFRead r(kDir + u'/' + c.File);
        // FieldText decodes with this page, so it must be set before NextRecord; 1250 is the
        // Central European Windows page and 65001 is UTF-8.
        r.SetCodePage(c.CodePage);
        EXPECT_EQ(r.Version(), c.Version);
        EXPECT_EQ(r.MemoKind(), c.Memo);
        QStringList fields;
        for (int i = 0; i < r.FieldCount(); ++i) fields << r.FieldName(i) + u':' + QChar(r.FieldType(i));
        EXPECT_EQ(fields.join(u','), c.Fields);
        // RecordCount is the count from the header; the next assertion checks that the same number
        // of records is actually delivered.
        EXPECT_EQ(r.RecordCount(), c.Records.size());
        const auto got = readAll(r);
        ASSERT_EQ(got.size(), c.Records.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Deleted, c.Records[i].Deleted) << i;
            EXPECT_EQ(got[i].Values, c.Records[i].Values) << i;
        }
        EXPECT_TRUE(r.Eof());
        EXPECT_FALSE(r.Truncated());
        // The failing NextRecord at the end still advances the counter, so 3 records leave it at
        // 4.
        EXPECT_EQ(r.RecordCounter(), qint64(c.Records.size()) + 1);
    }
}

// Without SetCodePage each byte becomes the Latin-1 character of the same value. FieldText keeps
// the leading blanks of right-aligned numbers: FARM is 6 wide, so 3 comes with five spaces. NAME's
// raw bytes span its full width of 20.
TEST(DbfRead, FieldsKeepTheirBlanksAndCodePageZeroIsLatin1)
{
    TDBFRead r(kDir + QStringLiteral("/db3_memo.dbf"));
    ASSERT_TRUE(r.NextRecord());
    EXPECT_EQ(r.FieldText(1), QStringLiteral("     3"));
    EXPECT_EQ(r.FieldBytes(0).size(), 20);
    // without a code page the bytes come as they are (0x8E is Ž in cp1250)
    EXPECT_EQ(r.FieldText(0).at(0).unicode(), 0x8E);
}

// Each broken file must make the constructor throw EDocReadError with the given code and message.
// The "cut" table keeps 40 of the 65 header bytes, so its one descriptor ends early. The "short"
// file is smaller than the 32-byte main header.
TEST(DbfRead, HeaderErrors)
{
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        int Code;
        QString Text;
    };
    const QByteArray oneField = table(0x03, 1, {{"A", 'C', 3, 0}}, " abc");
    const std::vector<TCase> cases = {
        {"empty.dbf", QByteArray(), 100, "File is empty!"},
        {"short.dbf", QByteArray(10, '\x03'), 109, "Table file is invalid!"},
        {"nofields.dbf", table(0x03, 5, {}, QByteArray(), false), 109, "Table file is invalid!"},
        {"cut.dbf", oneField.left(40), 106, "File read error!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            TDBFRead r(write(dir, c.Name, c.Bytes));
            // Reached only when the constructor returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const EDocReadError& e) {
            EXPECT_EQ(e.Code, c.Code);
            EXPECT_EQ(e.message(), c.Text);
        }
    }
    try {
        TDBFRead r(dir.filePath("missing.dbf"));
        ADD_FAILURE() << "no error";
    } catch (const EDocReadError& e) {
        EXPECT_EQ(e.Code, 104);
        EXPECT_EQ(e.message(), QStringLiteral("File open error"));
    }
    // a header of 32 bytes and no records is an empty table, not an error
    TDBFRead empty(write(dir, "zero.dbf", table(0x03, 0, {}, QByteArray(), false)));
    // This file differs from nofields.dbf only in its record count of 0 instead of 5, so here the
    // count alone decides between an error and an empty table.
    EXPECT_EQ(empty.FieldCount(), 0);
    EXPECT_FALSE(empty.NextRecord());
}

// TableFileName replaces any extension, or no extension, with .dbf, and keeps a .dbf extension in
// its own spelling. The constructor applies the same rule, so opening data.txt reads data.DBF.
TEST(DbfRead, FileNameRule)
{
    QTemporaryDir dir;
    // One record: a blank deletion flag, then "xy" filling the 2-wide field.
    const QByteArray t = table(0x03, 1, {{"A", 'C', 2, 0}}, " xy");
    write(dir, "data.DBF", t);
    write(dir, "lower.dbf", t);
    EXPECT_EQ(TDBFRead::TableFileName(dir.filePath("data.txt")), dir.filePath("data.DBF"));
    EXPECT_EQ(TDBFRead::TableFileName(dir.filePath("data")), dir.filePath("data.DBF"));
    EXPECT_EQ(TDBFRead::TableFileName(dir.filePath("x.Dbf")), dir.filePath("x.Dbf"));
    // on a case-sensitive file system the existing spelling is found
    EXPECT_EQ(TDBFRead::TableFileName(dir.filePath("lower.csv")), dir.filePath("lower.dbf"));
    TDBFRead r(dir.filePath("data.txt"));
    ASSERT_TRUE(r.NextRecord());
    EXPECT_EQ(r.FieldText(0), QStringLiteral("xy"));
}

TEST(DbfRead, DamagedAndUnusualTables)
{
    QTemporaryDir dir;
    // descriptors end at the terminator even when the slots after it are filled
    QByteArray backlink = table(0x30, 1, {{"A", 'C', 2, 0}, {"N", 'I', 4, 0}}, QByteArray());
    // 263 filler bytes after the terminator, as a Visual FoxPro header carries. The length at
    // bytes 8..9 is recomputed to include them, so the record starts behind them.
    backlink += QByteArray(263, 'Z');
    const int hl = backlink.size();
    backlink[8] = char(hl & 0xFF);
    backlink[9] = char(hl >> 8);
    backlink += QByteArray(" ab") + QByteArray("\xFE\xFF\xFF\xFF", 4);
    TDBFRead vfp(write(dir, "backlink.dbf", backlink));
    EXPECT_EQ(vfp.FieldCount(), 2);
    ASSERT_TRUE(vfp.NextRecord());
    EXPECT_EQ(vfp.FieldText(0), QStringLiteral("ab"));
    EXPECT_EQ(vfp.FieldText(1), QStringLiteral("-2"));

    // a character field longer than 255 keeps its high length byte in the decimal count
    const QByteArray longText = QByteArray(300, 'q');
    // 300 is 0x012C: the length byte gets 0x2C and the decimal byte 0x01, and FieldLength must
    // join them back into 300.
    TDBFRead wide(write(dir, "wide.dbf", table(0x03, 1, {{"LONG", 'C', 300 & 0xFF, 300 >> 8}}, ' ' + longText)));
    EXPECT_EQ(wide.FieldLength(0), 300);
    ASSERT_TRUE(wide.NextRecord());
    EXPECT_EQ(wide.FieldText(0), QString::fromLatin1(longText));

    // a field name of 11 characters is cut to 10; names come upper case
    TDBFRead names(write(dir, "names.dbf", table(0x03, 0, {{"abcdefghijk", 'c', 1, 0}}, QByteArray())));
    // The lower-case type 'c' also comes back upper case. Out-of-range indexes such as 5 or -1
    // give an empty name or a zero length instead of failing.
    EXPECT_EQ(names.FieldName(0), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(names.FieldType(0), 'C');
    EXPECT_EQ(names.FieldName(5), QString());
    EXPECT_EQ(names.FieldLength(-1), 0);

    // a table that ends inside its third record delivers the first two
    const QByteArray recs = QByteArray(" aa") + " bb" + " c";
    // The header claims 5 records, but the 8 data bytes hold two full 3-byte records and 2 bytes
    // of a third. Reading stops there and reports both Truncated and Eof.
    TDBFRead cut(write(dir, "cut.dbf", table(0x03, 5, {{"A", 'C', 2, 0}}, recs)));
    const auto got = readAll(cut);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Values, QStringList {"bb"});
    EXPECT_TRUE(cut.Truncated());
    EXPECT_TRUE(cut.Eof());
}

TEST(DbfRead, Memos)
{
    QTemporaryDir dir;
    // .fpt: block size 64, a picture at block 1, text at block 2, a pointer past the end
    QByteArray fpt(64 * 3, '\0');
    fpt[7] = 64;
    fpt.replace(64, 8, QByteArray("\0\0\0\0\0\0\0\3", 8));
    fpt.replace(128, 11, QByteArray("\0\0\0\1\0\0\0\3abc", 11));
    // Four records, each a deletion flag plus a little-endian block number: 1, 2, 0x50 (80, beyond
    // the three blocks of the file) and 0 (no memo).
    const QByteArray recs = QByteArray(" ") + QByteArray("\1\0\0\0", 4) + " " + QByteArray("\2\0\0\0", 4) + " " +
                            QByteArray("\x50\0\0\0", 4) + " " + QByteArray("\0\0\0\0", 4);
    const QByteArray dbf = table(0x30, 4, {{"M", 'M', 4, 0}}, recs);
    write(dir, "memo.fpt", fpt);
    TDBFRead r(write(dir, "memo.dbf", dbf));
    QStringList values;
    while (r.NextRecord()) values << r.FieldText(0);
    EXPECT_EQ(values, (QStringList {"(Picture)", "abc", "Error!!!", ""}));

    // the same table without its memo file gives empty memo values
    TDBFRead bare(write(dir, "bare.dbf", dbf));
    // The memo file is found by the table's own base name, so bare.dbf has no partner file.
    EXPECT_EQ(bare.MemoKind(), TDBFRead::mkNone);
    ASSERT_TRUE(bare.NextRecord());
    EXPECT_EQ(bare.FieldText(0), QString());

    // .dbt: text up to 1A 1A; the soft line break 8D 0A reads as CR LF
    QByteArray dbt(512, '\0');
    dbt += QByteArray("one\x8D\ntwo\x1A\x1A", 10);
    dbt += QByteArray(100, '\0');
    write(dir, "dbt.dbt", dbt);
    // Two 11-byte records whose memo field holds the block number as right-aligned text: first 1,
    // then "x".
    TDBFRead d3(write(dir, "dbt.dbf", table(0x83, 2, {{"M", 'M', 10, 0}}, "          1 x         ")));
    ASSERT_TRUE(d3.NextRecord());
    EXPECT_EQ(d3.FieldText(0), QStringLiteral("one\r\ntwo"));
    ASSERT_TRUE(d3.NextRecord());
    EXPECT_EQ(d3.FieldText(0), QString());  // not a number: no memo
}

// ParseDate returns whether a date is present separately from whether it is valid. Blanks mean no
// date, while a month of 13 or letters count as present but leave the QDate invalid.
TEST(DbfRead, DatesAndDateTimes)
{
    struct TCase {
        QByteArray Bytes;
        bool HasDate;
        QDate Date;
    };
    const std::vector<TCase> cases = {
        {"20230517", true, QDate(2023, 5, 17)},
        {"        ", false, QDate()},
        {"20231345", true, QDate()},
        {"2023ab17", true, QDate()},
    };
    for (const TCase& c : cases) {
        QDate d;
        EXPECT_EQ(TDBFRead::ParseDate(c.Bytes, d), c.HasDate) << c.Bytes.constData();
        EXPECT_EQ(d, c.Date) << c.Bytes.constData();
    }
    // Eight zero bytes, as an unset T field holds, give an invalid QDateTime; the vfp_types
    // fixture shows such a stamp as empty text.
    EXPECT_FALSE(TDBFRead::ParseDateTime(QByteArray(8, '\0')).isValid());
}
