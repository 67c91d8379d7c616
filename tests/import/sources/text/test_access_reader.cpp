// Access reader on real databases made by MS Access (tests/fixtures/access):
// expected values come from the tables' definitions and known records.
#include "import/sources/text/AccessReader.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// mdbtools' SQL parser keeps token texts of refused statements (suppressed
// in tests/lsan.supp); glib has no frame pointers, so the leak checker needs
// the full unwinder to see that those allocations come from libmdbsql.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace {

// Opens Access databases through TAccessDatabase, from a path or from bytes. It checks table
// lists, field types, record texts, date conversion, the SELECT statements it runs or refuses, and
// the errors for unreadable files. Cursors from OpenTable or OpenQuery are read by calling Fetch
// until it returns false and asking Text for each field. Text takes a TAccessFormats that sets
// separators, date and time formats, and the words for true, false and NULL. One TAccessDatabase
// is reopened within a test, and each later Open or OpenBytes replaces the tables seen before.
// Failures arrive as EAccessError, whose Message errorOf returns.
const QString kDir = QStringLiteral(VACCORA_ACCESS_FIXTURES);
const QString kNwind = kDir + QStringLiteral("/nwind.mdb");
const QString kDates = kDir + QStringLiteral("/DateTestDatabase.mdb");
const QString kAccdb = kDir + QStringLiteral("/ASampleDatabase.accdb");
// This file lives among the shared fixtures, not in the Access directory.
const QString kUmlaut = QStringLiteral(VACCORA_SHARED_FIXTURES) + QStringLiteral("/access/nwind_umlaut.mdb");

// A failed open is recorded as a test failure but does not stop the function: it returns the empty
// bytes that an unopened QFile reads.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// NULL shows as <NULL> so readRows output can tell it from an empty text; every other format keeps
// its default.
TAccessFormats nullWord()
{
    TAccessFormats f;
    f.NullText = QStringLiteral("<NULL>");
    return f;
}

// Every record as texts, in the order the cursor gives them.
std::vector<QStringList> readRows(TAccessCursor& c, const TAccessFormats& f = nullWord())
{
    // Fetch returns false after the last record, so the loop leaves the cursor past its end.
    std::vector<QStringList> rows;
    while (c.Fetch()) {
        QStringList r;
        for (int i = 0; i < c.Fields().size(); ++i) r << c.Text(i, f);
        rows.push_back(r);
    }
    return rows;
}

// Only EAccessError is caught, and any other exception fails the test. The <no error> text makes a
// statement that unexpectedly succeeds visible in the expectation's output.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EAccessError& e) {
        return e.Message;
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(AccessReader, TableNamesAreTheUserTablesSorted)
{
    TAccessDatabase db;
    db.Open(kNwind);
    // TableNames lists only user tables, in name order.
    EXPECT_FALSE(db.IsAccdb());
    EXPECT_EQ(db.TableNames(), QStringList({"Categories", "Customers", "Employees", "Order Details", "Orders",
                                            "Products", "Shippers", "Suppliers"}));
    // Reopening with the accdb replaces the list with its single table.
    db.Open(kAccdb);
    EXPECT_TRUE(db.IsAccdb());
    EXPECT_EQ(db.TableNames(), QStringList({"Asset Items"}));
}

TEST(AccessReader, FieldsWithDisplayTypes)
{
    TAccessDatabase db;
    db.Open(kNwind);
    struct Case {
        const char* table;
        int index;
        const char* name;
        const char* display;
        bool blob;
    };
    // Each case is a table, field index, field name, display type and whether the field is a blob.
    // Text fields show their size in parentheses, while AutoNumber, Currency and Yes/No are named
    // apart from Number.
    const Case cases[] = {
        {"Orders", 0, "OrderID", "AutoNumber", false},     {"Orders", 1, "CustomerID", "Text(5)", false},
        {"Orders", 2, "EmployeeID", "Number", false},      {"Orders", 3, "OrderDate", "Date/Time", false},
        {"Orders", 7, "Freight", "Currency", false},       {"Orders", 8, "ShipName", "Text(40)", false},
        {"Order Details", 3, "Quantity", "Number", false}, {"Order Details", 4, "Discount", "Number", false},
        {"Products", 9, "Discontinued", "Yes/No", false},  {"Employees", 14, "Photo", "Memo", true},
        {"Employees", 15, "Notes", "Memo", true},
    };
    for (const Case& c : cases) {
        const QList<TAccessField> fields = db.TableFields(QString::fromUtf8(c.table));
        ASSERT_GT(fields.size(), c.index) << c.table;
        EXPECT_EQ(fields[c.index].Name, QString::fromUtf8(c.name)) << c.table;
        EXPECT_EQ(fields[c.index].DisplayType, QString::fromUtf8(c.display)) << c.table << "." << c.name;
        EXPECT_EQ(fields[c.index].IsBlob, c.blob) << c.name;
    }
    EXPECT_EQ(db.TableFields(QStringLiteral("Orders")).size(), 14);

    // Jet 4 keeps text sizes in bytes, two per character
    db.Open(kDates);
    const QList<TAccessField> dates = db.TableFields(QStringLiteral("DateTest"));
    ASSERT_EQ(dates.size(), 6);
    EXPECT_EQ(dates[5].DisplayType, QStringLiteral("Text(255)"));
    // Size counts characters, so the 255-character field reports 255 and not its byte count.
    EXPECT_EQ(dates[5].Size, 255);
    EXPECT_EQ(dates[4].DisplayType, QStringLiteral("Memo"));

    // Display names also come without a database: a GUID of size 38 reads Text(38), Number carries
    // no size, and binary and complex types read Unknown.
    EXPECT_EQ(accessDisplayType(atGuid, 38, false), QStringLiteral("Text(38)"));
    EXPECT_EQ(accessDisplayType(atNumeric, 0, false), QStringLiteral("Number"));
    EXPECT_EQ(accessDisplayType(atBinary, 0, false), QStringLiteral("Unknown"));
    EXPECT_EQ(accessDisplayType(atComplex, 0, false), QStringLiteral("Unknown"));
}

TEST(AccessReader, TableInTableOrderWithExactValues)
{
    TAccessDatabase db;
    db.Open(kNwind);
    auto orders = db.OpenTable(QStringLiteral("Orders"));
    const auto rows = readRows(*orders);
    ASSERT_EQ(rows.size(), 830u);
    // the file's own order: 10330 is the first record, 11077 the last
    EXPECT_EQ(rows.front()[0], QStringLiteral("10330"));
    EXPECT_EQ(rows.back()[0], QStringLiteral("11077"));
    // 10330: LILAS, employee 3, ordered 16 Nov 1994, freight 12.7500
    EXPECT_EQ(rows.front().mid(0, 8),
              QStringList({"10330", "LILAS", "3", "16.11.1994", "14.12.1994", "28.11.1994", "1", "12.75"}));
    // Text keeps the stored address with its non-ASCII letters.
    EXPECT_EQ(rows.front()[9], QString::fromUtf8("Carrera 52 con Ave. Bolívar #65-98 Llano Largo"));
    // NULL values: 507 orders have no region, 21 were not shipped
    int noRegion = 0, notShipped = 0;
    for (const auto& r : rows) {
        // Column 11 is the region; the ShipRegion is null query below finds the same 507. Column 5
        // is the shipped date.
        noRegion += r[11] == QLatin1String("<NULL>");
        notShipped += r[5] == QLatin1String("<NULL>");
    }
    EXPECT_EQ(noRegion, 507);
    EXPECT_EQ(notShipped, 21);

    // a table name with a blank; currency and single values with all their digits
    auto details = db.OpenTable(QStringLiteral("Order Details"));
    const auto lines = readRows(*details);
    ASSERT_EQ(lines.size(), 2155u);
    // Currency and single values use only the digits they need: 42.4, 0.15, and a discount of 0 as
    // 0.
    EXPECT_EQ(lines[0], QStringList({"10248", "11", "14", "12", "0"}));
    bool found = false;
    for (const auto& r : lines)
        if (r[0] == QLatin1String("10250") && r[1] == QLatin1String("51")) {
            EXPECT_EQ(r, QStringList({"10250", "51", "42.4", "35", "0.15"}));
            found = true;
        }
    EXPECT_TRUE(found);
    // After the last record, RecordNumber equals the count read, and Fetch keeps returning false.
    EXPECT_EQ(details->RecordNumber(), 2155);
    EXPECT_FALSE(details->Fetch());
}

TEST(AccessReader, ValuesUnderTheImportFormats)
{
    TAccessDatabase db;
    db.Open(kNwind);
    // Each format differs from its default so it can be seen in the texts: comma decimals,
    // day-month-year with '-' in place of the slashes, other words for true and false, and Null
    // for NULL.
    TAccessFormats f;
    f.DecimalSeparator = QLatin1Char(',');
    f.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    f.DateSeparator = QLatin1Char('-');
    f.TrueText = QStringLiteral("Ano");
    f.FalseText = QStringLiteral("Ne");
    f.NullText = QStringLiteral("Null");
    auto orders = db.OpenTable(QStringLiteral("Orders"));
    ASSERT_TRUE(orders->Fetch());
    const int date = orders->FieldIndex(QStringLiteral("orderdate"));  // letter case ignored
    EXPECT_EQ(orders->Text(date, f), QStringLiteral("16-11-1994"));
    EXPECT_EQ(orders->Text(orders->FieldIndex(QStringLiteral("Freight")), f), QStringLiteral("12,75"));
    EXPECT_EQ(orders->FieldIndex(QStringLiteral("Nope")), -1);
    ASSERT_TRUE(orders->Fetch());  // 10331 has no region
    EXPECT_TRUE(orders->IsNull(11));
    EXPECT_EQ(orders->Text(11, f), QStringLiteral("Null"));

    auto products = db.OpenTable(QStringLiteral("Products"));
    const int discontinued = products->FieldIndex(QStringLiteral("Discontinued"));
    int yes = 0, no = 0;
    while (products->Fetch()) {
        // No Discontinued value is NULL. Counted by word, 8 read as Ano and 69 as Ne.
        EXPECT_FALSE(products->IsNull(discontinued));
        const QString t = products->Text(discontinued, f);
        yes += t == QLatin1String("Ano");
        no += t == QLatin1String("Ne");
    }
    EXPECT_EQ(yes, 8);
    EXPECT_EQ(no, 69);
}

TEST(AccessReader, DatesFrom632To9999AndMemoTexts)
{
    TAccessDatabase db;
    db.Open(kDates);
    auto c = db.OpenTable(QStringLiteral("DateTest"));
    const auto rows = readRows(*c);
    ASSERT_EQ(rows.size(), 6u);
    // Years from 632 to 9999 come out without leading zeros, and day and month stay unpadded.
    EXPECT_EQ(rows[1].mid(0, 5), QStringList({"2", "1.1.9999", "1.1.9999", "1.1.9999", "Year 9999"}));
    EXPECT_EQ(rows[2].mid(1, 3), QStringList({"1.1.1898", "1.1.1899", "1.1.1900"}));
    EXPECT_EQ(rows[3].mid(1, 3), QStringList({"1.1.632", "1.1.633", "1.1.634"}));
    EXPECT_EQ(rows[5][4], QStringLiteral("New line\r\nin field"));  // memo with its line break
    EXPECT_EQ(rows[4][5], QStringLiteral("Escaped new line \\r\\n in field"));

    // the day number form: the fraction's absolute value is the time
    struct Case {
        double days;
        const char* text;
    };
    // Day 0 is 30.12.1899. -1.25 is day -1 (29.12.1899) plus the absolute fraction 0.25, which is
    // 6:00. -0.5 stays on day 0 and adds 12 hours. 34654.999999999 rounds to 86400 seconds, the
    // next midnight, and a midnight time is not shown. 0.99998 × 86400 = 86398.3 seconds, shown as
    // 23:59:58. Days after 31.12.9999 or before 1.1.100 give an empty text.
    const Case cases[] = {
        {0.0, "30.12.1899"},
        {0.5, "30.12.1899 12:00:00"},
        {-1.25, "29.12.1899 6:00:00"},
        {-0.5, "30.12.1899 12:00:00"},
        {34654.0, "16.11.1994"},
        {34654.999999999, "17.11.1994"},  // rounds to the second Access keeps
        {2958465.99998, "31.12.9999 23:59:58"},
        {-657434.0, "1.1.100"},
        {2958466.0, ""},
        {-657435.0, ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(accessDateTimeText(k.days, TAccessFormats()), QString::fromLatin1(k.text)) << k.days;
    // Doubled letters give zero-padded fields, mm in the date part is the month, the slashes
    // become '-', and AM/PM comes out empty. That leaves the 24-hour 18:00:00 followed by a
    // trailing blank.
    TAccessFormats padded;
    padded.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    padded.DateSeparator = QLatin1Char('-');
    padded.LongTimeFormat = QStringLiteral("hh:nn:ss AM/PM");
    EXPECT_EQ(accessDateTimeText(34654.75, padded), QStringLiteral("1994-11-16 18:00:00 "));
}

TEST(AccessReader, AccdbTableWithBlanksInNames)
{
    TAccessDatabase db;
    db.Open(kAccdb);
    auto c = db.OpenTable(QStringLiteral("Asset Items"));
    EXPECT_EQ(c->Fields()[0].Name, QStringLiteral("Asset No"));
    const auto rows = readRows(*c);
    ASSERT_EQ(rows.size(), 65u);
    // The last of the 13 fields is NULL in the first record.
    EXPECT_EQ(rows[0], QStringList({"30050", "Computer Hardware", "GEO Rocket", "220ZX", "Computer", "Sales", "344-667",
                                    "2.9.1997", "1995.5", "12", "A", "44577", "<NULL>"}));
}

TEST(AccessReader, NonAsciiTableName)
{
    // A missing fixture fails the test rather than skipping it.
    if (!QFile::exists(kUmlaut)) GTEST_FAIL() << "shared fixture missing: " << kUmlaut.toStdString();
    TAccessDatabase db;
    db.Open(kUmlaut);
    ASSERT_TRUE(db.TableNames().contains(QString::fromUtf8("Umsätze")));
    auto c = db.OpenTable(QString::fromUtf8("UMSÄTZE"));  // letter case beyond ASCII ignored
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->Text(0, TAccessFormats()), QStringLiteral("10330"));
    // LIKE ignores letter case, so 'gu%' matches names starting with Gu, and the ä must appear
    // somewhere after it.
    auto q = db.OpenQuery(QString::fromUtf8("select ProductName from Products where ProductName like 'gu%ä%'"));
    const auto rows = readRows(*q);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], QString::fromUtf8("Gustaf's Knäckebröd"));
    EXPECT_EQ(rows[1][0], QString::fromUtf8("Gumbär Gummibärchen"));
}

TEST(AccessReader, QueriesThatRun)
{
    TAccessDatabase db;
    db.Open(kNwind);
    struct Case {
        const char* sql;
        size_t rows;
        const char* first;
    };
    // Each case is a statement, the expected row count, and the first value of the first row, or
    // nullptr when only the count is checked. CR LF and LF inside a statement are accepted, a
    // bracketed name with a blank is a table, and dates are compared as 'yyyy-mm-dd' texts.
    const Case cases[] = {
        {"select * from Orders", 830, "10330"},
        {"SELECT OrderID, Freight FROM Orders WHERE EmployeeID = 3", 127, "10330"},
        {"select OrderID from Orders where Freight > 800", 4, "10372"},
        {"select OrderID from Orders where ShipRegion is null", 507, "10331"},
        {"select OrderID from Orders where ShipRegion is not null and not EmployeeID = 3", 267, nullptr},
        {"select OrderID from Orders where ShipCity like 'be%'", 24, nullptr},
        {"select OrderID from Orders where OrderDate >= '1996-05-01'", 88, nullptr},
        {"select OrderID from Orders where EmployeeID = 3 limit 5", 5, "10330"},
        // singles compare at their own precision: 0.2 stored is 0.2
        {"select *\r\nfrom [Order Details]\nwhere Discount > 0.2", 154, nullptr},
        {"select * from [Order Details] where Discount = 0.2", 161, nullptr},
        {"select ProductName from Products where Discontinued = 1", 8, "Chef Anton's Gumbo Mix"},
        {"select OrderID from Orders where 1 = 1 limit 1", 1, "10330"},
    };
    for (const Case& k : cases) {
        auto c = db.OpenQuery(QString::fromUtf8(k.sql));
        const auto rows = readRows(*c);
        EXPECT_EQ(rows.size(), k.rows) << k.sql;
        if (k.first && !rows.empty()) {
            EXPECT_EQ(rows[0][0], QString::fromUtf8(k.first)) << k.sql;
        }
    }
    const QList<TAccessField> fields = db.QueryFields(QStringLiteral("select OrderID, Freight from Orders"));
    ASSERT_EQ(fields.size(), 2);
    // Query fields carry display types like table fields: Freight reads Currency.
    EXPECT_EQ(fields[1].DisplayType, QStringLiteral("Currency"));
}

TEST(AccessReader, QueriesThatCannotRunQuoteTheStatement)
{
    TAccessDatabase db;
    db.Open(kNwind);
    struct Case {
        const char* sql;
        const char* part;
    };
    // Each refused statement's message must contain the statement in double quotes and a phrase
    // naming what failed. Both are checked in the loop below.
    const Case cases[] = {
        {"select * from Orders order by OrderID", "ORDER is not understood"},
        {"select OrderID as X from Orders", "AS is not understood"},
        {"select * from Orders o join Customers c on o.CustomerID = c.CustomerID", "JOIN is not understood"},
        {"select Nope from Orders", "Column Nope not found"},
        {"select * from Nope", "Nope is not a table"},
        {"select * from Orders where Nope = 3", "column Nope is not found"},
        {"select * from Orders where OrderDate > '1/1/1995'", "'yyyy-mm-dd'"},
        {"select * from Orders where OrderDate > #1/1/1995#", "#date#"},
        {"select * from Orders where CustomerID = 3", "another type"},
        {"select * from Orders where EmployeeID like '3%'", "LIKE on column EmployeeID"},
        {"select * from Employees where Photo = 'x'", "column Photo"},
        {"select count(*) from Orders", "count(*)"},
        {"select * from", "syntax is not understood"},
    };
    for (const Case& k : cases) {
        const QString msg = errorOf([&] { db.OpenQuery(QString::fromUtf8(k.sql)); });
        EXPECT_TRUE(msg.contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(k.sql)))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(k.part))) << k.sql << " -> " << msg.toStdString();
    }
    // Anything but SELECT, even a bare word, gets one fixed message; a blank statement gets its
    // own.
    EXPECT_EQ(errorOf([&] { db.OpenQuery(QStringLiteral("delete from Orders")); }),
              QStringLiteral("Only SELECT statements can be run: \"delete from Orders\""));
    EXPECT_EQ(errorOf([&] { db.OpenQuery(QStringLiteral("disconnect")); }),
              QStringLiteral("Only SELECT statements can be run: \"disconnect\""));
    EXPECT_EQ(errorOf([&] { db.OpenQuery(QStringLiteral("  ")); }), QStringLiteral("SQL statement is empty"));
    // the database stays usable after refused statements
    EXPECT_EQ(readRows(*db.OpenTable(QStringLiteral("Shippers"))).size(), 3u);
}

TEST(AccessReader, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    TAccessDatabase db;
    const QString missing = dir.filePath(QStringLiteral("missing.mdb"));
    // The message begins with the path given. A directory in place of a file fails with the same
    // opening.
    EXPECT_TRUE(errorOf([&] { db.Open(missing); }).startsWith(QStringLiteral("Cannot open database ") + missing));
    EXPECT_TRUE(errorOf([&] { db.Open(dir.path()); }).startsWith(QStringLiteral("Cannot open database")));
    // 8192 bytes that are not a database are refused by the name passed to OpenBytes. After the
    // failures, IsOpen is false.
    EXPECT_EQ(errorOf([&] { db.OpenBytes(QByteArray(8192, 'x'), QStringLiteral("x.mdb")); }),
              QStringLiteral("File x.mdb is not an MS Access database"));
    EXPECT_FALSE(db.IsOpen());

    const QByteArray nwind = readAll(kNwind);
    // OpenBytes takes the file's bytes and a name that the messages use, as in database nwind.mdb.
    db.OpenBytes(nwind, QStringLiteral("nwind.mdb"));
    EXPECT_EQ(errorOf([&] { db.OpenTable(QStringLiteral("Nope")); }),
              QStringLiteral("Table Nope is not found in database nwind.mdb"));
    EXPECT_EQ(errorOf([&] { db.OpenTable(QString()); }), QStringLiteral("Table name is not specified"));

    // the catalog's page scrambled
    QByteArray damaged = nwind;
    // Bytes 4096 to 6143 are flipped with a fixed XOR. A copy cut to 3000 bytes must also be
    // reported as damaged.
    for (int i = 2 * 2048; i < 3 * 2048; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
    EXPECT_TRUE(errorOf([&] {
                    db.OpenBytes(damaged, QStringLiteral("d.mdb"));
                }).startsWith(QStringLiteral("Database d.mdb is damaged: ")));
    EXPECT_TRUE(errorOf([&] {
                    db.OpenBytes(nwind.left(3000), QStringLiteral("t.mdb"));
                }).startsWith(QStringLiteral("Database t.mdb is damaged: ")));

    // Access 2007 and later encryption: pages scrambled, crypto header present
    QByteArray accdb = readAll(kAccdb);
    // Everything after the first 4096 bytes is flipped and one header byte is set. The file must
    // be refused as encrypted rather than as damaged.
    for (int i = 4096; i < accdb.size(); ++i) accdb[i] = char(accdb[i] ^ 0xa5);
    accdb[0x298] = 0x06;
    const QString encrypted = errorOf([&] { db.OpenBytes(accdb, QStringLiteral("e.accdb")); });
    EXPECT_TRUE(encrypted.startsWith(QStringLiteral("Database e.accdb is encrypted"))) << encrypted.toStdString();
    // Jet encoding with a database key its pages do not decode with
    QByteArray keyed = readAll(kDates);
    // One header byte of a copy of the dates database is changed, and the copy must be reported as
    // encrypted.
    keyed[0x3e] = char(keyed[0x3e] ^ 0x11);
    const QString coded = errorOf([&] { db.OpenBytes(keyed, QStringLiteral("k.mdb")); });
    EXPECT_TRUE(coded.startsWith(QStringLiteral("Database k.mdb is encrypted"))) << coded.toStdString();

    // a catalog whose usage map cannot be read (mdbtools would walk a null map)
    EXPECT_TRUE(errorOf([&] {
                    db.Open(kDir + QStringLiteral("/fuzz/no_usage_map.mdb"));
                }).contains(QStringLiteral("is damaged")));

    // object properties that mdbtools' catalog reader loops on (found by
    // fuzzing): the catalog is read without them and statements are refused
    db.Open(kDir + QStringLiteral("/fuzz/properties_loop.mdb"));
    EXPECT_TRUE(errorOf([&] {
                    db.OpenQuery(QStringLiteral("select * from DateTest"));
                }).contains(QStringLiteral("the properties of its objects cannot be read")));
}
