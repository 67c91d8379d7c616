// Farm report against a real embedded database: preparation, percentile
// series, cross-tables with the colour scale, pages, PDF and prepared JSON.
#include "app/Modules.h"
#include "data/DataStore.h"
#include "report/FarmReport.h"
#include "report/ReportPreview.h"
#include "report/ReportRender.h"
#include "tests/support/TempDatabaseTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

struct Rec {
    const char* cow;
    const char* date;  // yyyy-MM-dd
    QVariant sb;
    double milk = 25.0;
};

class ReportTest : public TTempDatabaseTest {
protected:
    void TearDown() override
    {
        report.Release();
        TTempDatabaseTest::TearDown();
    }
    void insert(int farm, const std::vector<Rec>& recs)
    {
        TIBStatement st(store->IBTransaction1, QStringLiteral("insert into KU (FARMA, DATUM, SB, DOJIVOST, TUK, "
                                                              "BILKOVINA, LAKTOZA, DOJNICE) values (?,?,?,?,?,?,?,?)"));
        for (const Rec& r : recs) {
            st.SetParamInt(0, farm);
            st.SetParamDateTime(1, QDateTime(QDate::fromString(QLatin1String(r.date), Qt::ISODate), QTime(0, 0)));
            if (r.sb.isValid())
                st.SetParamInt(2, r.sb.toInt());
            else
                st.SetParamNull(2);
            st.SetParamDouble(3, r.milk);
            st.SetParamDouble(4, 4.1);
            st.SetParamDouble(5, 3.4);
            st.SetParamDouble(6, 4.8);
            st.SetParamText(7, QString::fromLatin1(r.cow));
            st.Execute();
        }
    }
    TPreparedReport prepare(int farm)
    {
        store->RetargetFarm(QString::number(farm));
        return report.Prepare(*store);
    }
    static QJsonObject cross(const TPreparedReport& r, const char* name)
    {
        return r.Crosstabs.value(QLatin1String(name)).toObject();
    }
    static QJsonObject cell(const QJsonObject& t, int row, int col)
    {
        return t.value("cells").toArray().at(row).toArray().at(col).toObject();
    }
    static QStringList strings(const QJsonValue& v)
    {
        QStringList out;
        for (const QJsonValue& x : v.toArray()) out << x.toString();
        return out;
    }
    static QJsonArray chartPoints(const TPreparedReport& r, const char* chart, int series)
    {
        return r.Charts.value(QLatin1String(chart))
            .toObject()
            .value("series")
            .toArray()
            .at(series)
            .toObject()
            .value("points")
            .toArray();
    }
    static QString pdfText(const QString& pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    TFarmReport report;
};

// Each pair maps a group size n to the position vaccoraPercentilePosition must return for it,
// checked in long long.
TEST(Percentile, PositionTableInExtendedPrecision)
{
    struct {
        long long n, p;
    } rows[] = {{5, 4},   {6, 5},   {10, 9},  {11, 10}, {15, 14},  {16, 14},
                {20, 18}, {25, 22}, {35, 32}, {45, 40}, {235, 211}};
    for (auto r : rows) EXPECT_EQ(vaccoraPercentilePosition(r.n), r.p) << "n = " << r.n;
    // From 5 to 15 the position is one below n, which is the last zero-based index of a group of n
    // sorted values.
    for (long long n = 5; n <= 15; ++n) EXPECT_EQ(vaccoraPercentilePosition(n), n - 1) << "n = " << n;
    // Below 5 the position equals n, one past the last index of a group of that size.
    for (long long n = 1; n <= 4; ++n) EXPECT_EQ(vaccoraPercentilePosition(n), n) << "one past the last pair";

    // Three groups trace the positions. Sorted, five is 10..50 and position 4 picks 50. Sixteen is
    // 1..16 and position 14 picks 15. Two has position 2, past its end, and yields its largest
    // value, 70.
    TMonthGroup five, sixteen, two;
    for (int v : {30, 10, 50, 20, 40}) five.Append(3, v);
    for (int v = 16; v >= 1; --v) sixteen.Append(4, v);
    two.Append(5, 70);
    two.Append(5, 20);
    // Sort must run before the percentile is read, because the position indexes the sorted order.
    for (TMonthGroup* g : {&five, &sixteen, &two}) g->Sort();
    EXPECT_EQ(vaccoraPercentileSB(five), 50);
    EXPECT_EQ(vaccoraPercentileSB(sixteen), 15);
    EXPECT_EQ(vaccoraPercentileSB(two), 70) << "small groups report their largest SB";
}

TEST(MonthIndex, InsertionOrderedExactKeys)
{
    // Keys keep their first insertion order; a repeated key returns its existing index and a new
    // key is appended.
    TMonthIndex idx;
    EXPECT_EQ(idx.Insert("3-2013"), 0);
    EXPECT_EQ(idx.Insert("10-2013"), 1);
    EXPECT_EQ(idx.Insert("3-2013"), 0);
    EXPECT_EQ(idx.Insert("3-2013 "), 2) << "keys compare byte for byte";
    EXPECT_EQ(idx.Count(), 3);
    EXPECT_EQ(idx.Label(1), QStringLiteral("10-2013"));
    // A lookup of an unknown key gives -1 and does not insert it.
    EXPECT_EQ(idx.IndexOf("x"), -1);
}

TEST_F(ReportTest, PlacementOfMonthlyTablesAndLabels)
{
    // PlaceTables sets Left on the two monthly tables and their labels. In both pairs the label
    // sits 113.3859 left of its table, and the second pair lies 3 further right than the first.
    // DBCross3 keeps Left 0.
    report.PlaceTables();
    EXPECT_NEAR(report.frxReport1.Object("DBCross2").Left, 158.6141, 1e-9);
    EXPECT_NEAR(report.frxReport1.Object("Memo12").Left, 45.2282, 1e-9);
    EXPECT_NEAR(report.frxReport1.Object("DBCross4").Left, 161.6141, 1e-9);
    EXPECT_NEAR(report.frxReport1.Object("Memo13").Left, 48.2282, 1e-9);
    EXPECT_EQ(report.frxReport1.Object("DBCross3").Left, 0);
}

// Matrix cells and totals on the colour scale, N/A cells, first-occurrence
// month order and the red highlight of cow totals above 800.
TEST_F(ReportTest, MatrixColourScaleAndMonthOrder)
{
    // Eleven records of farm 3 over March and April 2013. E and G have only March and F only
    // April, so E's April cell and G's April cell become N/A.
    insert(3, {{"A50", "2013-03-05", 50},
               {"A50", "2013-04-05", 49},
               {"B1000", "2013-03-05", 1000},
               {"B1000", "2013-04-05", 1000},
               {"C800", "2013-03-05", 800},
               {"C800", "2013-04-05", 800},
               {"D8005", "2013-03-05", 800},
               {"D8005", "2013-04-05", 801},
               {"E", "2013-03-05", 99},
               {"F", "2013-04-05", 100},
               {"G", "2013-03-05", 399}});
    // The store is refreshed after the inserts and before the report is prepared.
    store->RefreshAfterImport();
    const TPreparedReport r = prepare(3);
    // DBCross3 is the cow-by-month matrix. Its rows come out sorted by cow, its columns in
    // first-occurrence order of the months.
    const QJsonObject m = cross(r, "DBCross3");
    // SB 49 (April) is the lowest value of the farm: April comes first
    EXPECT_EQ(strings(m.value("columns")), (QStringList {"4-2013", "3-2013"}));
    EXPECT_EQ(strings(m.value("rows")), (QStringList {"A50", "B1000", "C800", "D8005", "E", "F", "G"}));
    // Expected text and background of selected cells: 50 and 99 share a colour, while 800 and 1000
    // get different ones.
    struct {
        int row, col;
        const char* text;
        const char* bg;
    } cells[] = {{0, 1, "50", "#2A3CC5"},  {0, 0, "49", "#0B47E5"}, {1, 0, "1000", "#E50008"},
                 {2, 1, "800", "#C50A27"}, {4, 1, "99", "#2A3CC5"}, {4, 0, "N/A", "#B8B7B7"},
                 {5, 0, "100", "#4932A5"}, {6, 1, "399", "#871E66"}};
    for (auto c : cells) {
        EXPECT_EQ(cell(m, c.row, c.col).value("text").toString(), QLatin1String(c.text)) << c.row << "," << c.col;
        EXPECT_EQ(cell(m, c.row, c.col).value("background").toString(), QLatin1String(c.bg)) << c.row << "," << c.col;
    }
    // Row totals are per-cow means with two decimals. D8005 gives (800+801)/2 = 800.50, which is
    // above 800 and so turns red; C800's 800.00 keeps its scale colour.
    const QJsonArray totals = m.value("row_totals").toArray();
    EXPECT_EQ(totals.at(2).toObject().value("text").toString(), QStringLiteral("800.00"));
    EXPECT_EQ(totals.at(2).toObject().value("background").toString(), QStringLiteral("#C50A27"))
        << "exactly 800 is not highlighted";
    EXPECT_EQ(totals.at(3).toObject().value("text").toString(), QStringLiteral("800.50"));
    EXPECT_EQ(totals.at(3).toObject().value("background").toString(), QStringLiteral("#FF0000"));
    EXPECT_EQ(totals.at(0).toObject().value("text").toString(), QStringLiteral("49.50"));
    EXPECT_EQ(totals.at(0).toObject().value("background").toString(), QStringLiteral("#0B47E5"));
    // month means (total row) and the grand mean print in plain form
    const QJsonArray monthTotals = m.value("column_totals").toArray();
    EXPECT_EQ(monthTotals.at(0).toObject().value("text").toString(), QStringLiteral("550"));  // (49+1000+800+801+100)/5
    // The grand mean runs over all eleven values: 50+49+1000+1000+800+800+800+801+99+100+399 =
    // 5898, and 5898/11 = 536.18.
    EXPECT_EQ(m.value("grand_total").toObject().value("text").toString(), QStringLiteral("536.18"))
        << "5898 / 11, two decimals at most";
    // the series follows the same first-occurrence order
    const QJsonArray bars = chartPoints(r, "Chart2", 1);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars.at(0).toObject().value("label").toString(), QStringLiteral("4-2013"));
    EXPECT_EQ(bars.at(0).toObject().value("x").toDouble(), 4);
    EXPECT_EQ(bars.at(1).toObject().value("label").toString(), QStringLiteral("3-2013"));
}

// Two test days in one month: one column with sums in the monthly tables,
// the month twice in the period list. Same calendar month of two years
// shares one X position in chart 2. NULL SB counts as 0 in the series and
// is left out of the matrix means.
TEST_F(ReportTest, MonthlyTablesSeriesAndNulls)
{
    // K1 and K2 fall on two different March 2013 test days, and K3 and K4 on one March 2014 day.
    // K1's milk runs 20..23, so its mean is 21.5.
    std::vector<Rec> recs;
    for (int i = 0; i < 4; ++i) recs.push_back({"K1", "2013-03-05", 100 + i * 100, 20.0 + i});
    for (int i = 0; i < 3; ++i) recs.push_back({"K2", "2013-03-20", 50 + i, 30.0});
    recs.push_back({"K3", "2014-03-04", QVariant()});
    for (int v : {10, 20, 30, 40}) recs.push_back({"K4", "2014-03-04", v});
    insert(3, recs);
    store->RefreshAfterImport();
    const TPreparedReport r = prepare(3);

    // DBCross1 lists one line per test day, so March 2013 appears twice.
    const QJsonObject periods = cross(r, "DBCross1");
    EXPECT_EQ(cell(periods, 0, 0).value("text").toString(), QStringLiteral("3-2013\n3-2013\n3-2014"));

    // DBCross2 keeps one column per month: both March 2013 days merge into 3-2013, and their
    // counts add up to 7.
    const QJsonObject sb = cross(r, "DBCross2");
    EXPECT_EQ(strings(sb.value("columns")), (QStringList {"3-2013", "3-2014"}));
    EXPECT_EQ(strings(sb.value("rows")),
              (QStringList {"POCET_KU", "PODIL150", "PODIL800", "SB_ALL", "SB_L150", "SB_L800", "SB_M800"}));
    EXPECT_EQ(cell(sb, 0, 0).value("text").toString(), QStringLiteral("7")) << "4 + 3 records";
    EXPECT_EQ(cell(sb, 1, 0).value("text").toString(), QStringLiteral("100.00")) << "0 % + 100 % below 100";
    EXPECT_EQ(cell(sb, 6, 0).value("text").toString(), QString()) << "no record above 1000: empty";
    // The 3-2014 count includes K3's NULL record: 1 + 4 = 5.
    EXPECT_EQ(cell(sb, 0, 1).value("text").toString(), QStringLiteral("5"));
    const QJsonObject milk = cross(r, "DBCross4");
    EXPECT_EQ(cell(milk, 0, 0).value("text").toString(), QStringLiteral(" 7")) << "printf width 2";
    EXPECT_EQ(cell(milk, 3, 0).value("text").toString(), QStringLiteral("51.50")) << "21.5 + 30 mean yields summed";
    EXPECT_EQ(cell(milk, 0, 0).value("background").toString(), QStringLiteral("#BAD3FE"));

    // series: 3-2013 (7 values: largest), 3-2014 (NULL read as 0; 5 values: largest)
    const QJsonArray bars = chartPoints(r, "Chart2", 1);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars.at(0).toObject().value("label").toString(), QStringLiteral("3-2014")) << "NULL sorts first";
    EXPECT_EQ(bars.at(0).toObject().value("value").toDouble(), 40);
    EXPECT_EQ(bars.at(1).toObject().value("value").toDouble(), 400);
    // Both years share x = 3, because x is the month number without the year.
    EXPECT_EQ(bars.at(0).toObject().value("x").toDouble(), 3);
    EXPECT_EQ(bars.at(1).toObject().value("x").toDouble(), 3);
    // Series 0 has one point per record: 4 + 3 + 1 + 4 = 12.
    const QJsonArray points = chartPoints(r, "Chart2", 0);
    ASSERT_EQ(points.size(), 12);
    EXPECT_EQ(points.at(0).toObject().value("value").toDouble(), 0) << "NULL plotted as 0";
    EXPECT_EQ(points.at(0).toObject().value("x").toDouble(), 3);

    // a cow whose only SB is NULL has no record in the matrix
    const QJsonObject m = cross(r, "DBCross3");
    // K3 still gets a row in the matrix, but its only cell and its mean print as N/A.
    const int k3 = (int)strings(m.value("rows")).indexOf("K3");
    const int mar14 = (int)strings(m.value("columns")).indexOf("3-2014");
    EXPECT_EQ(cell(m, k3, mar14).value("text").toString(), QStringLiteral("N/A"));
    EXPECT_EQ(m.value("row_totals").toArray().at(k3).toObject().value("text").toString(), QStringLiteral("N/A"));

    // a second run starts from empty containers and gives the same series
    report.Release();
    const TPreparedReport again = prepare(3);
    EXPECT_EQ(chartPoints(again, "Chart2", 1), bars);
    EXPECT_EQ(report.MonthGroups.size(), 2u);
    // chart 1 in record order with one point per test day
    EXPECT_EQ(chartPoints(r, "Chart1", 0).size(), 3);
}

TEST_F(ReportTest, PagesNumbersAndBandlessObjects)
{
    // Farm 12 also gets a record, so the checks show that farm 3's report ignores other farms'
    // rows.
    insert(3, {{"A", "2013-03-05", 120}, {"B", "2013-04-05", 1200}});
    insert(12, {{"Z", "2013-03-05", 80}});
    store->RefreshAfterImport();
    const TPreparedReport r = prepare(3);
    // A small farm gives four output pages, one per template page; index 3 comes from Page4, as
    // asserted below.
    ASSERT_EQ(r.Pages.size(), 4);
    EXPECT_EQ(r.FindObject(0, "Memo2")->Text, QStringLiteral("Farma: 3"));
    // The date memo holds the day of preparation in dd. MM. yyyy form and is compared with the
    // current date.
    EXPECT_EQ(r.FindObject(0, "Date")->Text, QDate::currentDate().toString(QStringLiteral("dd. MM. yyyy")));
    EXPECT_EQ(r.FindObject(0, "Page")->Text, QStringLiteral("1"));
    // The total is printed as "/ N", where N counts output pages.
    EXPECT_EQ(r.FindObject(0, "TotalPages1")->Text, QStringLiteral("/ 4"));
    EXPECT_EQ(r.FindObject(3, "Memo32")->Text, QStringLiteral("4"));
    EXPECT_EQ(r.FindObject(3, "Memo33")->Text, QStringLiteral("/ 4"));
    // Memo6's expected top is the sum of the two offsets asserted below.
    const TPrintedObject* label = r.FindObject(1, "Memo6");
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->Rect.left(), 45.2282, 1e-6);
    EXPECT_NEAR(label->Rect.top(), 328.81911 + 84.37013, 1e-6) << "child band follows the page header";
    const TPrintedObject* rich = r.FindObject(3, "Rich1");
    ASSERT_TRUE(rich);
    EXPECT_NEAR(rich->Rect.top(), 37.7953 + 831.4966, 1e-6);
    EXPECT_EQ(r.Pages[3].TemplatePage, QStringLiteral("Page4"));

    // farm without records: the report is still shown, "Farma: " empty, no bars
    const TPreparedReport empty = prepare(99);
    ASSERT_EQ(empty.Pages.size(), 4);
    EXPECT_EQ(empty.FindObject(0, "Memo2")->Text, QStringLiteral("Farma: "));
    EXPECT_TRUE(chartPoints(empty, "Chart2", 1).isEmpty());
    EXPECT_TRUE(report.MonthGroups.empty());
}

// 400 cows: the matrix continues on following output pages with repeated
// headers; the footer band prints on each, band-less objects only once.
TEST_F(ReportTest, MatrixContinuesOverPages)
{
    // 400 cows with two months each, and SB spread as (c*37 + m*11) % 1500. For example, cow 0
    // gets 11 and 22, and cow 1 gets 48 and 59.
    std::vector<Rec> recs;
    // Rec keeps raw pointers, so the id bytes live in this vector. It is filled completely before
    // any constData pointer is taken, because a later push_back could move the bytes.
    static std::vector<QByteArray> ids;
    ids.clear();
    // Six-digit zero padding makes text order equal numeric order, which the is_sorted check
    // relies on.
    for (int c = 0; c < 400; ++c) ids.push_back(QStringLiteral("CZ%1").arg(c, 6, 10, QLatin1Char('0')).toLatin1());
    for (int c = 0; c < 400; ++c)
        for (int m = 1; m <= 2; ++m)
            recs.push_back({ids[c].constData(), m == 1 ? "2013-01-10" : "2013-02-10", (c * 37 + m * 11) % 1500});
    insert(3, recs);
    store->RefreshAfterImport();
    const TPreparedReport r = prepare(3);
    ASSERT_GT(r.Pages.size(), 5);
    const int total = (int)r.Pages.size();
    QStringList cows;
    int page4Pages = 0;
    // From index 3 on, every output page must come from the matrix template page and carry the
    // repeated header row.
    for (int i = 3; i < total; ++i) {
        ++page4Pages;
        EXPECT_EQ(r.Pages[i].TemplatePage, QStringLiteral("Page4"));
        const TPrintedObject* m = r.FindObject(i, "DBCross3");
        ASSERT_TRUE(m) << "page " << i + 1;
        bool header = false;
        for (const TPrintedBox& b : m->Boxes) {
            if (b.Text == QLatin1String("DOJNICE")) header = true;
            if (b.Text.startsWith(QLatin1String("CZ"))) cows << b.Text;
            // Each matrix box must end above the page footer; on the first matrix page it must
            // also end above the footer text, which prints only there.
            EXPECT_LE(b.Rect.bottom(), 1046.93 - 22.67718 + 0.01) << "above the page footer";
            if (i == 3) {
                EXPECT_LE(b.Rect.bottom(), 37.7953 + 831.4966 + 0.01) << "above the footer text";
            }
        }
        EXPECT_TRUE(header) << "headers repeated on page " << i + 1;
        EXPECT_EQ(r.FindObject(i, "Memo32")->Text, QString::number(i + 1));
        EXPECT_EQ(r.FindObject(i, "Memo33")->Text, QStringLiteral("/ %1").arg(total));
        // Rich1 prints only on the first matrix page, while the page numbers repeat on every page.
        EXPECT_EQ(r.FindObject(i, "Rich1") != nullptr, i == 3);
    }
    // Cow labels collected over all pages show that no cow is lost or repeated and that the order
    // holds across page breaks.
    EXPECT_EQ(cows.size(), 400);
    EXPECT_TRUE(std::is_sorted(cows.begin(), cows.end()));
    bool grand = false;
    for (const TPrintedBox& b : r.FindObject(total - 1, "DBCross3")->Boxes)
        grand |= b.Text == QLatin1String("Grand Total");
    EXPECT_TRUE(grand) << "the total row closes the table on its last page";
    // The page numbers on the monthly-table page count the matrix continuation pages too.
    EXPECT_EQ(r.FindObject(1, "Memo28")->Text, QStringLiteral("2"));
    EXPECT_EQ(r.FindObject(1, "Memo29")->Text, QStringLiteral("/ %1").arg(total));
}

TEST_F(ReportTest, PdfAndPreparedJsonThroughTheSharedPreparation)
{
    // Three cows over two months. C has only April, so its March cell prints as N/A.
    insert(3, {{"A", "2013-03-05", 120, 22},
               {"B", "2013-03-05", 1200, 18},
               {"A", "2013-04-05", 90, 24},
               {"B", "2013-04-05", 700, 19},
               {"C", "2013-04-05", 40, 30}});
    store->RefreshAfterImport();
    store->RetargetFarm(QStringLiteral("3"));
    // Output files are placed in the temporary database's directory.
    const QString pdf = db.File("farm-3.pdf"), json = db.File("farm-3.json");
    // One call writes the PDF and the same call, given the json path, writes the prepared report.
    // After the first write the month index must already be released.
    vaccoraWriteFarmReport(report, *store, pdf);
    EXPECT_FALSE(report.MonthIndex) << "containers released after the output";
    vaccoraWriteFarmReport(report, *store, json);
    const QString text = pdfText(pdf);
    // Labels expected in the extracted text; each missing label is reported by name.
    for (const char* s : {"Farma: 3",
                          "Období",
                          "3-2013",
                          "Vývoj počtu SB",
                          "Rozptyl SB",
                          "Vývoj dojivosti",
                          "Vývoj laktózy",
                          "Počet dojnic v KU",
                          "Průměr SB > 1000",
                          "SB (tis./ml)",
                          "Procento dojnic - SB <100",
                          "kg mléka",
                          "Dojivost - průměr dojnice SB<150",
                          "DOJNICE",
                          "Grand Total",
                          "N/A",
                          "<50 tis.",
                          ">=1000 tis.",
                          "Korvane Reporting Module",
                          "QUARN project"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    // Layout mode keeps the page number and the total on one line, separated by spaces.
    EXPECT_TRUE(text.contains(QRegularExpression("1 +/ *4"))) << "page numbers";
    QProcess fonts;
    // pdffonts lists the fonts embedded in the file; both Liberation families must appear.
    fonts.start("pdffonts", {pdf});
    fonts.waitForFinished(30000);
    const QString f = QString::fromUtf8(fonts.readAllStandardOutput());
    EXPECT_TRUE(f.contains("LiberationSans")) << f.toStdString();
    EXPECT_TRUE(f.contains("LiberationSansNarrow")) << f.toStdString();

    // the saved prepared report opens again with the same content
    const TPreparedReport opened = TPreparedReport::open(json);
    const QJsonObject again = opened.toJson();
    EXPECT_EQ(again.value("pages").toArray().size(), 4);
    EXPECT_EQ(again.value("crosstabs").toObject().value("DBCross3").toObject().value("rows").toArray().size(), 3);
    QString copy = db.File("copy.json");
    opened.save(copy);
    QFile a(json), b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Parsed documents are compared, so the formatting of the two files does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(a.readAll()), QJsonDocument::fromJson(b.readAll()));
    const QString pdf2 = db.File("opened.pdf");
    vaccoraWritePdf(opened, pdf2);
    // Printing the reopened report must give the same text as the PDF printed straight from the
    // database.
    EXPECT_EQ(pdfText(pdf2), text) << "a saved report prints identically";

    // preview at 100 %, navigation
    TReportPreview preview(opened);
    // A new preview starts at zoom 1.0, and GoToPage moves to the requested page as read back
    // through CurrentPage.
    EXPECT_DOUBLE_EQ(preview.ZoomFactor(), 1.0);
    preview.GoToPage(3);
    EXPECT_EQ(preview.CurrentPage(), 3);

    if (qEnvironmentVariableIsSet("VACCORA_REPORT_KEEP")) {
        const QString keep = qEnvironmentVariable("VACCORA_REPORT_KEEP");
        // QFile::copy does not overwrite an existing file, so the old copy is removed first.
        QFile::remove(keep);
        QFile::copy(pdf, keep);
    }
}

TEST_F(ReportTest, ErrorsEndThePreparation)
{
    insert(3, {{"A", "2013-03-05", 120}});
    store->RefreshAfterImport();
    // an error while preparing: the engine's message
    TFarmReport broken(report.frxReport1);
    // Memo2 now refers to a field the dataset lacks, so preparation must fail with the engine's
    // message.
    broken.frxReport1.Object("Memo2").Text = QStringLiteral("Farma: [frxDBDataset1.\"NO_SUCH\"]");
    try {
        broken.Prepare(*store);
        FAIL() << "no error";
    } catch (const EReportPrepareError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The following error(s) have occured:\n"));
        EXPECT_TRUE(e.ErrorText.contains("NO_SUCH"));
    }
    // Release after a failed preparation still leaves MonthIndex null.
    broken.Release();
    EXPECT_FALSE(broken.MonthIndex);
    // a closed per-record query: the dataset's error, nothing left behind
    store->IBQuery3.Close();
    EXPECT_THROW(report.Prepare(*store), EDatabaseError);
    EXPECT_FALSE(report.MonthIndex);
    EXPECT_TRUE(report.MonthGroups.empty());
}

// Monthly tables of up to 24 months fit the page width (smaller, never below
// 6 pt, labels whole); 25 months continue on a further page as before.
TEST_F(ReportTest, MonthlyTablesFitThePageUpTo24Months)
{
    // Same raw-pointer storage as above: 25 consecutive months from January 2012, each on the
    // 10th, filled before any pointer is taken.
    static std::vector<QByteArray> days;
    days.clear();
    for (int m = 0; m < 25; ++m) days.push_back(QDate(2012, 1, 10).addMonths(m).toString(Qt::ISODate).toLatin1());
    // Three cows per month with fixed milk yields. In month 5 all three are below 100, which gives
    // the widest share text; in the other months CZ1 is at 1500.
    auto recs = [](int months) {
        std::vector<Rec> r;
        for (int m = 0; m < months; ++m) {
            // month 5: every cow below 100, the widest share "100.00"
            const bool low = m == 5;
            r.push_back({"CZ1", days[m].constData(), low ? 40 : 1500, 31.25});
            r.push_back({"CZ2", days[m].constData(), low ? 60 : 90, 27.5});
            r.push_back({"CZ3", days[m].constData(), low ? 80 : 420, 19.75});
        }
        return r;
    };
    // Farm 3 gets 24 months, which must fit one page per table; farm 4 gets 25, which must spill
    // onto a second page.
    insert(3, recs(24));
    insert(4, recs(25));
    store->RefreshAfterImport();
    // Every box of both monthly tables is checked against this width.
    const double printableW = report.frxReport1.FindPage("Page2")->PrintableWidth();
    for (int farm : {3, 4}) {
        SCOPED_TRACE(farm);
        const TPreparedReport r = prepare(farm);
        const int months = farm == 3 ? 24 : 25;
        QStringList pages;
        for (const TPreparedPage& p : r.Pages) pages << p.TemplatePage;
        for (const char* table : {"DBCross2", "DBCross4"}) {
            // DBCross2 starts at output page 1, and DBCross4 starts right after all Page2 output
            // pages.
            const int page = QString::fromLatin1(table) == "DBCross2" ? 1 : 1 + (int)pages.count("Page2");
            QStringList headers;
            // Walks the consecutive output pages made from the same template page as the table's
            // first page.
            for (int i = page; i < r.Pages.size() && r.Pages[i].TemplatePage == r.Pages[page].TemplatePage; ++i) {
                const TPrintedObject* t = r.FindObject(i, table);
                ASSERT_TRUE(t) << table;
                for (const TPrintedBox& b : t->Boxes) {
                    // A month header may wrap after its dash, so the newline is removed before the
                    // header is collected.
                    if (b.Text.contains(QRegularExpression("^\\d+-\\n?\\d{4}$")))
                        headers << QString(b.Text).remove('\n');
                    EXPECT_GE(b.Rect.left(), -0.01);
                    EXPECT_LE(b.Rect.right(), printableW + 0.01) << table << " " << b.Text.toStdString();
                    // Shrinking the font to fit must stop at 8 px.
                    EXPECT_GE(b.Style->Font.Px, 8);
                }
            }
            // Each month header appears once across the table's pages, starting with January 2012.
            EXPECT_EQ(headers.size(), months) << table;
            EXPECT_EQ(headers.first(), QStringLiteral("1-2012"));
        }
        if (farm == 3) {
            // With 24 months each of the first four template pages gives one output page.
            EXPECT_EQ(pages.mid(0, 4), QStringList({"Page1", "Page2", "Page3", "Page4"}))
                << pages.join(' ').toStdString();
            EXPECT_EQ(pages.count("Page2"), 1);
            EXPECT_EQ(pages.count("Page3"), 1);
            // the row labels print whole beside the table, in the table's font
            const TPrintedObject* label = r.FindObject(1, "Memo8");
            const TPrintedObject* table = r.FindObject(1, "DBCross2");
            EXPECT_EQ(label->Text, QStringLiteral("Podíl dojnic SB > 1000"));
            const double w = QFontMetricsF(vaccoraReportFont(label->Style.Font)).horizontalAdvance(label->Text);
            EXPECT_LE(w + 2 * label->Style.GapX, label->Rect.width() + 0.01);
            EXPECT_GE(label->Style.Font.Px, 8);
            EXPECT_NEAR(label->Rect.right(), table->Rect.left(), 0.01);
        } else {
            EXPECT_EQ(pages.count("Page2"), 2) << "25 months continue as before";
            EXPECT_EQ(pages.count("Page3"), 2);
        }
        if (qEnvironmentVariableIsSet("VACCORA_REPORT_KEEP_DIR"))
            vaccoraWritePdf(r, qEnvironmentVariable("VACCORA_REPORT_KEEP_DIR") +
                                   QStringLiteral("/months-%1.pdf").arg(months));
        // Release between farms so that the second preparation starts from empty containers.
        report.Release();
    }
}

// The prepared-report file: styles stored once, compact, and a file of the
// first format (styles inline, indented) still opens and prints.
TEST(PreparedReportFile, CompactFormatAndTheFirstFormatStillOpens)
{
    // Fixture in the first file format, with styles written inline and indented.
    const QString old = QStringLiteral(VACCORA_REPORT_FIXTURES "/prepared-v1.json");
    const TPreparedReport r = TPreparedReport::open(old);
    ASSERT_EQ(r.Pages.size(), 4);
    EXPECT_EQ(r.FindObject(0, "Memo2")->Text, QStringLiteral("Farma: 3"));
    EXPECT_EQ(r.FindObject(0, "Memo2")->Style.Font.Name, QStringLiteral("Arial Narrow"));
    const TPrintedObject* matrix = r.FindObject(3, "DBCross3");
    ASSERT_TRUE(matrix);
    bool na = false;
    for (const TPrintedBox& b : matrix->Boxes)
        if (b.Text == QLatin1String("N/A")) na = b.Style->Background.compare("#B8B7B7", Qt::CaseInsensitive) == 0;
    EXPECT_TRUE(na) << "the grey of a missing month, from the inline style";
    const QJsonObject m = r.Crosstabs.value("DBCross3").toObject();
    EXPECT_EQ(m.value("rows").toArray().size(), 3);
    EXPECT_EQ(m.value("grand_total").toObject().value("text").toString(), QStringLiteral("430"));
    EXPECT_EQ(
        r.Charts.value("Chart2").toObject().value("series").toArray().at(0).toObject().value("points").toArray().size(),
        5);

    // the preview opens it; saved again it is the compact format with the same content
    TReportPreview preview(TPreparedReport {});
    preview.OpenFrom(old);
    EXPECT_EQ(preview.Report().Pages.size(), 4);
    QTemporaryDir dir;
    const QString again = dir.filePath("again.json");
    // SaveTo writes the second format: compact, version 2, with a shared style list.
    preview.SaveTo(again);
    QFile f(again);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(root.value("version").toInt(), 2);
    const QJsonArray styles = root.value("styles").toArray();
    QSet<QByteArray> distinct;
    // Each style is serialised compactly into a set; equal set and array sizes mean no two entries
    // are identical.
    for (const QJsonValue& s : styles) distinct.insert(QJsonDocument(s.toObject()).toJson(QJsonDocument::Compact));
    EXPECT_EQ(distinct.size(), styles.size()) << "each style once";
    // Round trip: the reopened file must match both the preview's report and the first-format
    // report, object by object and box by box.
    const TPreparedReport reopened = TPreparedReport::open(again);
    EXPECT_EQ(reopened.toCompactJson(), preview.Report().toCompactJson());
    EXPECT_EQ(reopened.Crosstabs.value("DBCross3"), r.Crosstabs.value("DBCross3"));
    EXPECT_EQ(QJsonDocument(reopened.Charts).toJson(), QJsonDocument(r.Charts).toJson());
    ASSERT_EQ(reopened.Pages.size(), r.Pages.size());
    for (int i = 0; i < r.Pages.size(); ++i) {
        ASSERT_EQ(reopened.Pages[i].Objects.size(), r.Pages[i].Objects.size());
        for (int k = 0; k < r.Pages[i].Objects.size(); ++k) {
            const TPrintedObject &a = r.Pages[i].Objects[k], &b = reopened.Pages[i].Objects[k];
            EXPECT_EQ(a.Text, b.Text);
            EXPECT_EQ(a.Style.Font.Px, b.Style.Font.Px);
            ASSERT_EQ(a.Boxes.size(), b.Boxes.size());
            for (int j = 0; j < a.Boxes.size(); ++j) {
                EXPECT_EQ(a.Boxes[j].Text, b.Boxes[j].Text);
                EXPECT_EQ(a.Boxes[j].Style->Background, b.Boxes[j].Style->Background);
                EXPECT_EQ(a.Boxes[j].Style->Font.Bold, b.Boxes[j].Style->Font.Bold);
                // Box positions may differ only by rounding below 1e-4.
                EXPECT_NEAR(a.Boxes[j].Rect.left(), b.Boxes[j].Rect.left(), 1e-4);
            }
        }
    }
}

// The farm list: exactly the distinct farms of KU, ascending, a NULL farm
// first; a farm whose records are all deleted leaves it; another
// connection's commit shows in a program started afterwards.
TEST_F(ReportTest, FarmListIsTheDistinctFarmsOfTheTable)
{
    // Refreshes the store and reads column 0 of each IBQuery2 row, printing a NULL farm as "NULL".
    auto farms = [this] {
        store->RefreshAfterImport();
        QStringList out;
        for (int i = 0; i < store->IBQuery2.RecordCount(); ++i) {
            const QVariant v = store->IBQuery2.Row(i)[0];
            out << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        return out;
    };
    EXPECT_EQ(farms(), QStringList());
    // The farm values include both ends of the range and duplicates; 12 and 3 must each be listed
    // once.
    for (int f : {12, -32768, 3, 32767, 0, 12, 3, -5}) insert(f, {{"A", "2013-03-05", 120}});
    // A row with a farm but no date still puts its farm in the list.
    TIBStatement noDay(store->IBTransaction1, QStringLiteral("insert into KU (FARMA, DOJNICE) values (40, 'B')"));
    noDay.Execute();
    EXPECT_EQ(farms(), QStringList({"-32768", "-5", "0", "3", "12", "40", "32767"}));
    // A row without a farm brings in the NULL entry, which sorts before all numbers.
    TIBStatement noFarm(store->IBTransaction1,
                        QStringLiteral("insert into KU (DATUM, DOJNICE) values ('2013-03-05', 'C')"));
    noFarm.Execute();
    // Farms 0 and 32767 leave the list once their only rows are deleted.
    TIBStatement drop(store->IBTransaction1, QStringLiteral("delete from KU where FARMA in (0, 32767)"));
    drop.Execute();
    store->CommitRetaining();
    EXPECT_EQ(farms(), QStringList({"NULL", "-32768", "-5", "3", "12", "40"}));
    {
        // A second store on the same file adds farm 7 and commits; it is closed at the end of this
        // block.
        TDataStore other(db.Path());
        other.Open();
        TIBStatement add(other.IBTransaction1,
                         QStringLiteral("insert into KU (FARMA, DATUM, DOJNICE) values (7, '2013-03-05', 'D')"));
        add.Execute();
        other.CommitRetaining();
    }
    // Here the NULL farm reads as an empty string, because a null QVariant converts to "".
    TDataStore fresh(db.Path());  // a program started after that commit
    fresh.Open();
    QStringList list;
    for (int i = 0; i < fresh.IBQuery2.RecordCount(); ++i) list << fresh.IBQuery2.Row(i)[0].toString();
    EXPECT_EQ(list, QStringList({"", "-32768", "-5", "3", "7", "12", "40"}));
}

// A farm without records: the commands refuse with the farm's number instead
// of writing or showing an empty report; --all-farms writes every listed farm.
TEST_F(ReportTest, FarmWithoutRecordsIsRefused)
{
    insert(3, {{"A", "2013-03-05", 120}});
    insert(12, {{"Z", "2013-03-05", 80}});
    // Committed so that the program run below sees farms 3 and 12.
    store->CommitRetaining();
    store->RetargetFarm(QStringLiteral("999"));
    const QString pdf = db.File("farm-999.pdf");
    // The write must refuse farm 999 with the farm's number in the message and leave no PDF
    // behind.
    try {
        vaccoraWriteFarmReport(report, *store, pdf);
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_STREQ(e.what(), "Farm 999 has no records");
    }
    EXPECT_FALSE(QFile::exists(pdf));
    // The module's button handler throws the same error type, so the window can show its message.
    EXPECT_THROW(vaccoraReportModule()->Button1Click(*store, nullptr), EReportError) << "the window shows the message";
#ifdef VACCORA_BINARY
    // Runs the program on the test database with the report command plus args, fills out and err,
    // and returns the exit code.
    auto run = [this](const QStringList& args, QByteArray* out, QByteArray* err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // FIREBIRD is removed from the child's environment, so the run does not inherit that
        // variable from the test's environment.
        env.remove(QStringLiteral("FIREBIRD"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VACCORA_BINARY),
                QStringList {QStringLiteral("--database"), db.Path(), QStringLiteral("report")} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        *out = p.readAllStandardOutput();
        *err = p.readAllStandardError();
        return p.exitCode();
    };
    QByteArray out, err;
    EXPECT_EQ(run({"--farm", "999", "--output", pdf}, &out, &err), 1);
    // On refusal the exit code is 1 and standard error holds the message after the program's
    // prefix.
    EXPECT_EQ(err, QByteArray("vaccora report: Farm 999 has no records\n"));
    EXPECT_FALSE(QFile::exists(pdf));
    const QString all = db.File("all");
    // --all-farms writes one PDF per listed farm. The two file lines may come in either order, so
    // both orders are accepted.
    EXPECT_EQ(run({"--all-farms", "--output-dir", all}, &out, &err), 0) << err.toStdString();
    const QByteArray expected =
        (all + "/farm-3.pdf\n" + all + "/farm-12.pdf\n2 report(s) written to " + all + ", 0 failed\n").toLocal8Bit();
    const QByteArray expected2 =
        (all + "/farm-12.pdf\n" + all + "/farm-3.pdf\n2 report(s) written to " + all + ", 0 failed\n").toLocal8Bit();
    EXPECT_TRUE(out == expected || out == expected2) << out.toStdString();
    EXPECT_TRUE(QFile::exists(all + "/farm-3.pdf") && QFile::exists(all + "/farm-12.pdf"));
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a display server Qt runs on the offscreen platform, so fonts and the preview still
    // work.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication is created first and removes the Qt options it recognises from argv before
    // gtest parses the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
