/*
 * Prepares the farm report before each run and writes it. BuildPercentileSeries groups the (month,
 * SB) pairs of the per-record query by month label, and the user dataset's value callback answers
 * each month's label, 90th-percentile SB and month number from those groups. PlaceTables
 * repositions the cross-tables and their labels on two template pages, then the engine runs over
 * two query datasets plus the user dataset. The month index and groups are state shared between
 * series building and the callback; they live from Prepare until Release, which
 * vaccoraWriteFarmReport runs on every exit after checking for records and before writing JSON or
 * PDF.
 */
#include "report/FarmReport.h"

#include "data/DataStore.h"
#include "report/ReportRender.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// A label seen before returns its first position; a new one gets the next. Inserting "A", "B", "A"
// yields 0, 1, 0.
int TMonthIndex::Insert(const QString& label)
{
    auto it = m_pos.constFind(label);
    if (it != m_pos.constEnd()) return *it;
    const int i = (int)m_labels.size();
    m_pos.insert(label, i);
    m_labels.push_back(label);
    return i;
}

int TMonthIndex::IndexOf(const QString& label) const { return m_pos.value(label, -1); }

void TMonthGroup::Sort()
{
    std::stable_sort(m_pairs.begin(), m_pairs.end(),
                     [](const TMonthPair& a, const TMonthPair& b) { return a.SB < b.SB; });
}

// Divides by 100 and then multiplies by 90, rounding after each step, so results near a half
// depend on that order. For n = 20 the position is 18; for n = 4 it is 3.6, rounded to 4, one past
// the last index.
long long vaccoraPercentilePosition(long long n)
{
    // long double is the x87 80-bit extended format on x86-64; the default
    // rounding mode (to nearest, ties to even) applies to every step.
    volatile long double count = (long double)n;
    long double p = count / 100.0L;
    p = p * 90.0L;
    return std::llrintl(p);
}

std::int32_t vaccoraPercentileSB(const TMonthGroup& g)
{
    if (g.Count() == 0) return 0;
    long long pos = vaccoraPercentilePosition(g.Count());
    // Clamps small groups to the last index: n = 4 gives position 4, read as index 3. That is the
    // largest SB only because Sort has already run.
    if (pos >= g.Count()) pos = g.Count() - 1;
    return g.At((int)pos).SB;
}

TFarmReport::TFarmReport() : TFarmReport(TReportTemplate::farmReport()) { }

TFarmReport::TFarmReport(const TReportTemplate& tmpl) : frxReport1(tmpl)
{
    // The user dataset starts with the template's "user_dataset_initial_count" records, or 5
    // without it, until BuildPercentileSeries sets one record per month.
    frxUserDataSet1.RangeEndCount = frxReport1.Settings.value("user_dataset_initial_count").toInt(5);
    frxUserDataSet1.OnGetValue = [this](int record, const QString& name, QVariant& value) {
        frxUserDataSet1GetValue(record, name, value);
    };
}

void TFarmReport::PlaceTables()
{
    // Puts a cross-table and its label column side by side: the labels share the width of the
    // first label and sit directly left of the table. With page width 600, table width 100 and
    // label width 40, the table's Left becomes 160 and the labels' Left 120. A missing page
    // throws.
    auto place = [this](const QString& pageName, const QString& table, const QStringList& labels) {
        TTemplatePage* page = frxReport1.FindPage(pageName);
        if (!page) throw EReportError(QStringLiteral("Page %1 not found in the report template").arg(pageName));
        TTemplateObject& cross = frxReport1.Object(table);
        const double W = page->Width();
        const double m = frxReport1.Object(labels.front()).Width;
        const double c = cross.Width;
        cross.Left = W / 2 - (c + m);
        for (const QString& l : labels) frxReport1.Object(l).Left = cross.Left - m;
    };
    place(QStringLiteral("Page2"), QStringLiteral("DBCross2"),
          {"Memo6", "Memo7", "Memo8", "Memo9", "Memo10", "Memo11", "Memo12"});
    place(QStringLiteral("Page3"), QStringLiteral("DBCross4"),
          {"Memo13", "Memo14", "Memo15", "Memo16", "Memo17", "Memo18", "Memo19"});
    // DBCross3 is moved to the left edge.
    frxReport1.Object(QStringLiteral("DBCross3")).Left = 0;
}

static std::int32_t toInt32(const QVariant& v)
{
    // Invalid and SQL NULL values count as 0; other values are read as 64-bit integers and
    // narrowed to 32 bits.
    if (!v.isValid() || v.isNull()) return 0;  // NULL read as 0
    return (std::int32_t)v.toLongLong();
}

void TFarmReport::BuildPercentileSeries(TIBQuery& IBQuery3)
{
    // Drops the previous run's index and groups before rebuilding.
    Release();
    if (!IBQuery3.Active())
        throw EDatabaseError(std::string("IBQuery3: Cannot perform this operation on a closed dataset"));
    MonthIndex = std::make_unique<TMonthIndex>();
    // The first pass fixes the month order by first appearance of the label in column 0.
    for (IBQuery3.First(); !IBQuery3.Eof(); IBQuery3.Next()) MonthIndex->Insert(IBQuery3.Value(0).toString());
    MonthGroups.assign(MonthIndex->Count(), TMonthGroup());
    for (IBQuery3.First(); !IBQuery3.Eof(); IBQuery3.Next()) {
        const QString label = IBQuery3.Value(0).toString();
        const int pos = MonthIndex->IndexOf(label);
        // The second pass appends (month, SB) from columns 1 and 2 to the label's group; at()
        // relies on the first pass having seen every label.
        MonthGroups.at(pos).Append(toInt32(IBQuery3.Value(1)), toInt32(IBQuery3.Value(2)));
    }
    // Rewinds the cursor so the dataset that later reads IBQuery3 starts at its first record.
    IBQuery3.First();
    for (TMonthGroup& g : MonthGroups) g.Sort();
    frxUserDataSet1.RangeEndCount = (int)MonthGroups.size();
}

void TFarmReport::frxUserDataSet1GetValue(int record, const QString& VarName, QVariant& Value) const
{
    // Leaves Value untouched before the series is built or for a record outside the month range.
    if (!MonthIndex || record < 0 || record >= (int)MonthGroups.size()) return;
    if (VarName.compare(QLatin1String("mesic"), Qt::CaseInsensitive) == 0) {
        Value = MonthIndex->Label(record);
    } else if (VarName.compare(QLatin1String("SB"), Qt::CaseInsensitive) == 0) {
        Value = (int)vaccoraPercentileSB(MonthGroups[record]);
    } else if (VarName.compare(QLatin1String("mesic_int"), Qt::CaseInsensitive) == 0) {
        // Takes the Month of the group's first pair after sorting by SB; an empty group gives 0.
        Value = MonthGroups[record].Count() > 0 ? (int)MonthGroups[record].At(0).Month : 0;
    }
}

TPreparedReport TFarmReport::Prepare(TDataStore& store)
{
    try {
        // Placement and series come first, so the engine sees the moved objects and the final
        // record count of the user dataset.
        PlaceTables();
        BuildPercentileSeries(store.IBQuery3);
        TQueryDataset ds1(QStringLiteral("frxDBDataset1"), store.IBQuery1);
        TQueryDataset ds2(QStringLiteral("frxDBDataset2"), store.IBQuery3);
        TReportEngine engine(frxReport1);
        engine.AddDataset(&ds1);
        engine.AddDataset(&ds2);
        engine.AddDataset(&frxUserDataSet1);
        return engine.Prepare();
    } catch (const EReportPrepareError&) {
        throw;  // the containers stay until the caller's Release
    } catch (...) {
        Release();
        throw;
    }
}

void TFarmReport::Release()
{
    MonthGroups.clear();
    MonthGroups.shrink_to_fit();
    MonthIndex.reset();
}

QString vaccoraSelectedFarm(const TDataStore& store)
{
    // Looks in the last SQL line only, for "where farma = N" in any letter case and with any
    // spacing; N may be negative. No match gives an empty string.
    static const QRegularExpression farm(QStringLiteral("where\\s+farma\\s*=\\s*(-?\\d+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QStringList& sql = store.IBQuery3.SQL;
    const auto m = farm.match(sql.isEmpty() ? QString() : sql.last());
    return m.hasMatch() ? m.captured(1) : QString();
}

void vaccoraRequireFarmRecords(const TDataStore& store)
{
    // A closed query passes this check, and the preparation reports it instead.
    if (store.IBQuery3.Active() && store.IBQuery3.RecordCount() == 0)
        throw EReportError(QStringLiteral("Farm %1 has no records").arg(vaccoraSelectedFarm(store)));
}

void vaccoraWriteFarmReport(TFarmReport& report, TDataStore& store, const QString& output, bool closeQueries)
{
    vaccoraRequireFarmRecords(store);
    // Releases the report's month data on every exit, including failures while writing. With
    // closeQueries it runs a second time, which only clears what is already empty.
    struct TRelease {
        TFarmReport& r;
        ~TRelease() { r.Release(); }
    } release {report};
    const TPreparedReport prepared = report.Prepare(store);
    if (closeQueries) {
        report.Release();
        store.IBQuery1.Close();
        store.IBQuery3.Close();
    }
    // The extension test ignores letter case.
    if (output.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        prepared.save(output);
    else
        vaccoraWritePdf(prepared, output);
}
