// Main window on the offscreen platform against a real embedded database.
#include "app/Modules.h"
#include "app/Unit1.h"
#include "data/DataStore.h"
#include "tests/support/TempDatabase.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Records what the report would show: the farm the per-farm queries select.
struct FakeReport : IReportModule {
    // Each entry joins IBQuery1's last SQL line and IBQuery3's last SQL line with '|', so the
    // tests can split it and read the farm either query selected at the moment of the click.
    QStringList shown;
    void Button1Click(TDataStore& store, QWidget*) override
    {
        shown << store.IBQuery1.SQL.last() + QLatin1Char('|') + store.IBQuery3.SQL.last();
    }
};

// An import that leaves its last row unposted, as a destination may.
struct FakeImport : IImportModule {
    // Farm 99 is not among the farms the tests add, so the first import brings a new farm into the
    // list; refreshAfterImport later switches it to 12.
    int farm = 99;
    bool import = true;
    void Execute(TDataStore& store, QWidget*, const std::function<void()>& afterImport) override
    {
        // When import is false, afterImport is never called, which is how the test tells a closed
        // wizard from a finished one.
        if (!import) return;  // closed without importing
        // No Post follows, so the row is still being inserted when afterImport runs; the window's
        // refresh must make it count, and closingCommits relies on it reaching the file.
        store.IBTable1.Insert();
        store.IBTable1.SetField(QStringLiteral("FARMA"), farm);
        store.IBTable1.SetField(QStringLiteral("DATUM"), QDateTime(QDate(2013, 5, 1), QTime(0, 0)));
        store.IBTable1.SetField(QStringLiteral("SB"), 120);
        afterImport();
    }
};

// Pulls the token between "where farma=" and " order by"; for "where farma=147 order by sb asc;"
// it returns "147". A line that does not match gives an empty string. The expression is static, so
// it is compiled once.
QString farmOf(const QString& lastLine)
{
    static const QRegularExpression re(QStringLiteral("^where farma=(\\S*) order by"));
    return re.match(lastLine).captured(1);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    TTempDatabase db {QString()};  // a new database for each test
    // Filled through TForm1::ErrorSink instead of message boxes and emptied before every test, so
    // each test counts only its own errors.
    QStringList errors;

    // Writes through a separate store, closed before the test opens its own, so the rows are
    // committed and visible to the window's store. Every row is dated 5 March 2013 with SB 100 +
    // farm; farm 12 gets SB 112, which pressSemantics reads back from IBQuery3.
    void addRecords(const QList<int>& farms)
    {
        TDataStore s(db.Path());
        s.Open();
        for (int f : farms) {
            s.IBTable1.Insert();
            s.IBTable1.SetField(QStringLiteral("FARMA"), f);
            s.IBTable1.SetField(QStringLiteral("DATUM"), QDateTime(QDate(2013, 3, 5), QTime(0, 0)));
            s.IBTable1.SetField(QStringLiteral("SB"), 100 + f);
            s.IBTable1.Post();
        }
        s.Close();
    }
    // Centre of the item's rectangle in viewport coordinates, the point mouse events on the
    // viewport need to land on that row.
    QPoint rowPoint(TDBLookupListBox* list, int row) { return list->visualItemRect(list->item(row)).center(); }

private slots:
    void initTestCase()
    {
        // ErrorSink is set once for the whole run and captures this test object, which lives until
        // the last test ends.
        TForm1::ErrorSink = [this](const QString& t) { errors << t; };
    }
    void init()
    {
        errors.clear();
        // Renew gives each test an empty database, so records and farms never carry over.
        db.Renew();
    }

    void controlsAndTexts()
    {
        TDataStore store(db.Path());
        store.Open();
        TForm1 w(store, nullptr, nullptr);
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Vaccora 1.0"));
        QCOMPARE(w.size(), QSize(361, 425));
        QCOMPARE(w.minimumSize(), w.maximumSize());  // fixed border
        QCOMPARE(w.Button2->text(), QStringLiteral("Import dat"));
        QCOMPARE(w.Button2->geometry(), QRect(16, 8, 97, 25));
        QCOMPARE(w.Button1->text(), QStringLiteral("Report"));
        QCOMPARE(w.Button1->geometry(), QRect(248, 8, 97, 25));
        QCOMPARE(w.Label4->text(), QStringLiteral("Farms"));
        QCOMPARE(w.Label4->pos(), QPoint(8, 56));
        QCOMPARE(w.DBLookupListBox1->geometry(), QRect(8, 72, 345, 342));
        // Focus checks need an active window; on the offscreen platform the wait confirms
        // activation before focusWidget is read.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The tab order starts at the list, then goes to Button1 and then Button2.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.DBLookupListBox1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Button1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Button2));
        // without modules the buttons report instead of failing silently
        w.Button1->click();
        w.Button2->click();
        QCOMPARE(errors.size(), 2);
    }

    void pressSemantics()
    {
        // The list's row order is read back into rows rather than assumed, so the steps refer to
        // rows and look up their farm texts.
        addRecords({3, 12, 147});
        TDataStore store(db.Path());
        store.Open();
        FakeReport report;
        TForm1 w(store, &report, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TDBLookupListBox* list = w.DBLookupListBox1;
        QCOMPARE(list->count(), 3);
        QStringList rows;
        for (int i = 0; i < 3; ++i) rows << list->item(i)->text();
        QVERIFY(list->selectedItems().isEmpty());
        // With nothing highlighted, SelectedText still gives the first row's farm, matching the
        // farm 3 the queries select at start.
        QCOMPARE(list->SelectedText(), rows[0]);

        // a report right after start shows farm 3
        w.Button1->click();
        // Section 0 is the IBQuery1 line recorded by FakeReport.
        QCOMPARE(farmOf(report.shown.last().section(QLatin1Char('|'), 0, 0)), QStringLiteral("3"));

        struct Step {
            const char* what;
            std::function<void()> act;
            int highlighted;  // -1: none
            int farmRow;  // row whose farm the per-farm queries select; -1: farm 3
        };
        // Index of the third and last row.
        const int last = 2;
        // Three rows fill only the top of the 342-pixel list, so a point 3 pixels above the
        // viewport's bottom edge lies in the empty space below them.
        const QPoint below(20, list->viewport()->height() - 3);
        const std::vector<Step> steps = {
            {"right press before any choice: first farm, no highlight",
             [&] { QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowPoint(list, 2)); }, -1, 0},
            {"left press chooses the row under the pointer",
             [&] { QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 1)); }, 1, 1},
            {"right press re-targets to the same farm",
             [&] { QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowPoint(list, 2)); }, 1, 1},
            {"middle press changes nothing",
             [&] { QTest::mousePress(list->viewport(), Qt::MiddleButton, {}, rowPoint(list, 0)); }, 1, 1},
            {"second press of a double click keeps the selection",
             [&] {
                 // The event is sent directly so that only the second press of a double click
                 // reaches the list, at row 0 while row 1 is highlighted.
                 QMouseEvent e(QEvent::MouseButtonDblClick, rowPoint(list, 0),
                               list->viewport()->mapToGlobal(rowPoint(list, 0)), Qt::LeftButton, Qt::LeftButton, {});
                 QApplication::sendEvent(list->viewport(), &e);
             },
             1, 1},
            {"press below the last row chooses the last row",
             [&] { QTest::mousePress(list->viewport(), Qt::LeftButton, {}, below); }, last, last},
            {"keyboard moves the highlight but does not re-target", [&] { QTest::keyClick(list, Qt::Key_Up); }, 1,
             last},
            {"the next right press re-targets to the keyboard's farm",
             [&] { QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowPoint(list, 0)); }, 1, 1},
        };
        for (const Step& s : steps) {
            s.act();
            // Releasing every button after each step means the next step's press starts with no
            // button held.
            QTest::mouseRelease(list->viewport(), Qt::AllButtons);
            const QList<QListWidgetItem*> sel = list->selectedItems();
            QVERIFY2(s.highlighted < 0 ? sel.isEmpty() : (sel.size() == 1 && list->row(sel[0]) == s.highlighted),
                     s.what);
            // A farmRow of -1 stands for farm 3, the farm selected before any choice; otherwise
            // the farm is that row's text.
            const QString farm = s.farmRow < 0 ? QStringLiteral("3") : rows[s.farmRow];
            QVERIFY2(farmOf(store.IBQuery1.SQL.last()) == farm, s.what);
            QVERIFY2(farmOf(store.IBQuery3.SQL.last()) == farm, s.what);
            QVERIFY2(store.IBQuery1.Active() && store.IBQuery3.Active(), s.what);
            // With one record per farm from addRecords, IBQuery3 holds one row whose third column
            // is the SB 100 + farm; for farm 147 that is 247.
            QVERIFY2(store.IBQuery3.RecordCount() == 1 && store.IBQuery3.Row(0)[2].toInt() == 100 + farm.toInt(),
                     s.what);
        }
        QVERIFY(errors.isEmpty());
    }

    void pressOnEmptyListChangesNothing()
    {
        TDataStore store(db.Path());
        store.Open();
        TForm1 w(store, nullptr, nullptr);
        w.show();
        QCOMPARE(w.DBLookupListBox1->count(), 0);
        QCOMPARE(w.DBLookupListBox1->SelectedText(), QString());
        // There is no row under the press, so the queries keep farm 3, the farm they select at
        // start.
        QTest::mousePress(w.DBLookupListBox1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(errors.isEmpty());
        QVERIFY(store.IBQuery1.Active());
        QVERIFY(store.IBQuery3.Active());
        QCOMPARE(farmOf(store.IBQuery1.SQL.last()), QStringLiteral("3"));
    }

    void refreshAfterImport()
    {
        addRecords({3, 12});
        TDataStore store(db.Path());
        store.Open();
        FakeImport import;
        FakeReport report;
        TForm1 w(store, &report, &import);
        w.show();
        QCOMPARE(w.DBLookupListBox1->count(), 2);
        // choose farm 12, import rows of a new farm 99 and of farm 12
        int row12 = w.DBLookupListBox1->item(0)->text() == QLatin1String("12") ? 0 : 1;
        QTest::mousePress(w.DBLookupListBox1->viewport(), Qt::LeftButton, {}, rowPoint(w.DBLookupListBox1, row12));
        // Only the record added by addRecords belongs to farm 12 so far.
        QCOMPARE(store.IBQuery3.RecordCount(), 1);
        // The first import adds a row of farm 99, the FakeImport default.
        w.Button2->click();
        import.farm = 12;
        w.Button2->click();
        QVERIFY(errors.isEmpty());
        QCOMPARE(w.DBLookupListBox1->count(), 3);  // the pending row was posted, the list reloaded
        QCOMPARE(w.DBLookupListBox1->selectedItems().size(), 1);
        QCOMPARE(w.DBLookupListBox1->selectedItems()[0]->text(), QStringLiteral("12"));
        QCOMPARE(store.IBQuery3.RecordCount(), 2);  // the per-farm queries keep farm 12
        QCOMPARE(farmOf(store.IBQuery1.SQL.last()), QStringLiteral("12"));

        // a wizard closed without importing does not refresh
        import.import = false;
        // IBQuery2 is closed by hand so that a refresh would show up as it being open again.
        store.IBQuery2.Close();
        w.Button2->click();
        QVERIFY(!store.IBQuery2.Active());

        // a failing step stops the refresh: queries after it stay closed, the list empties
        import.import = true;
        // Breaks IBQuery1's statement so the refresh fails at that step; exactly one error must
        // reach the sink.
        store.IBQuery1.SQL.last() = QStringLiteral("where nonsense");
        w.Button2->click();
        QCOMPARE(errors.size(), 1);
        QVERIFY(!store.IBQuery1.Active());
        QVERIFY(!store.IBQuery2.Active());
        QVERIFY(!store.IBQuery3.Active());
        QCOMPARE(w.DBLookupListBox1->count(), 0);
        QCOMPARE(w.DBLookupListBox1->SelectedText(), QStringLiteral("12"));  // kept while closed
    }

    // The import leaves its row unposted and the window is closed at once; a new store opened
    // afterwards must find the row's farm in IBQuery2.
    void closingCommits()
    {
        {
            TDataStore store(db.Path());
            store.Open();
            FakeImport import;
            TForm1 w(store, nullptr, &import);
            w.show();
            w.Button2->click();
            w.close();
        }
        TDataStore again(db.Path());
        again.Open();
        QCOMPARE(again.IBQuery2.RecordCount(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_app.moc"
