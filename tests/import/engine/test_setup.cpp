// The import setup and its template files.
#include "TestSource.h"

#include "TemplateKinds.h"

#include "import/engine/ImportIni.h"
#include "import/engine/ImportSetup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace {

// every kind: the built sources and the template layout of the others
void registerKinds()
{
    // The function-local static runs both registrations once per process, so every fixture and
    // test can call registerKinds without registering the kinds again.
    static const bool done = [] {
        vaccoraRegisterImportSources();
        vaccoraRegisterTemplateKinds();
        return true;
    }();
    (void)done;
}

// The Czech literals further down depend on this decoding the source text as UTF-8.
QString q(const char* s) { return QString::fromUtf8(s); }
// These are the destination fields for setups that filter map lines. FIELD2 ends in a digit, so
// its replacement section name ends in a digit followed by "_0".
const QStringList kFields {q("FARMA"), q("DATUM"), q("LAKTACE"), q("SB"), q("DOJNICE"), q("FIELD2")};

// Builds a CSV setup that fills every part the template writer emits: the map, the kind's options,
// base formats, the boolean lists, per-field formats with replacements and a generator, the
// last-step values and the key columns.
TImportSetup csvSetup()
{
    registerKinds();
    TImportSetup s;
    s.DestinationFields = kFields;
    s.Kind = aiCSV;
    s.FileName = q("data.csv");
    // Current() is the page of s.Kind, so Kind has to be set first to put these locators on the
    // CSV page.
    s.Current().SetLocator(q("FARMA"), q("1"));
    s.Current().SetLocator(q("DATUM"), q("2"));
    s.Current().SetLocator(q("SB"), q("0"));  // not mapped: numbers above 0 only
    s.Current().Options.insert(q("Delimiter"), q(";"));
    s.Current().Options.insert(q("Quote"), q("'"));
    s.Current().Options.insert(q("SkipLines"), q("1"));
    // The encoding is kept as the text given, and the round trip expects exactly "25" back.
    s.Current().Options.insert(q("Encoding"), q("25"));
    s.Formats.DecimalSeparator = QLatin1Char(',');
    // The round trip compares the whole Formats value, so both words have to survive the save and
    // the load.
    s.Formats.BooleanTrue = QStringList {q("Ano"), q("Yes")};
    TImportFieldFormat& d = s.FieldFormats.Add(q("DOJNICE"));
    // The find text stays as this literal string, and the later equality of the whole DOJNICE
    // format requires it to come back unchanged.
    d.Replacements.push_back({q("#13#10"), q(" "), false});
    d.Replacements.push_back({q("a"), q("b"), true});
    d.CharCase = iccUpper;
    TImportFieldFormat& g = s.FieldFormats.Add(q("FIELD2"));  // digits at the end of the name
    g.Replacements.push_back({q("x"), q("y"), false});
    TImportFieldFormat& l = s.FieldFormats.Add(q("LAKTACE"));
    // With value 5 and step 2, the template must hold exactly GeneratorValue and GeneratorStep
    // under DATA_FORMATS_LAKTACE.
    l.GeneratorValue = 5;
    l.GeneratorStep = 2;
    l.Replacements.push_back({q("not"), q("written"), false});  // generator fields keep no replacements
    s.ErrorLog = true;
    // Update-or-insert with two key columns ends up in LAST_STEP and in a KeyColumns section of
    // its own.
    s.ImportMode = qimUpdateOrInsert;
    s.KeyColumns = QStringList {q("FARMA"), q("DATUM")};
    return s;
}

// Each test gets a fresh QTemporaryDir, which is removed together with the fixture.
class SetupTest : public ::testing::Test {
protected:
    // Tests that build a TImportSetup directly, without csvSetup, still need the kinds registered.
    void SetUp() override { registerKinds(); }
    QTemporaryDir dir;
    // Only builds a path inside the temporary directory and does not create the file.
    QString file(const char* name) { return dir.filePath(q(name)); }
    // Reads the whole file as UTF-8. A failed open is recorded as a non-fatal failure and gives an
    // empty string, so the later text checks fail too.
    QString read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
};

TEST_F(SetupTest, TemplateLayoutAndRoundTrip)
{
    TImportSetup s = csvSetup();
    const QString path = file("t.imp");
    {
        // Filling the file with an old section first proves that SaveTemplate replaces the file
        // instead of merging into it.
        QFile f(path);  // whatever was in the file goes
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[OLD]\nx=1\n");
    }
    s.SaveTemplate(path);
    const QString text = read(path);
    EXPECT_FALSE(text.contains(q("[OLD]")));
    // csvSetup never sets ThousandSeparator, so this is its default, U+00A0, written as '#'
    // followed by the decimal code 160.
    EXPECT_TRUE(text.contains(q("ThousandSeparator=#160")));
    EXPECT_TRUE(text.contains(q("DecimalSeparator=,")));
    EXPECT_TRUE(text.contains(q("Delimiter=;")));
    // SB's locator "0" is not a mapping, so the map section has no SB line.
    EXPECT_FALSE(text.contains(q("SB=")));
    // The generator field's replacement is dropped on save, so its text never reaches the file.
    EXPECT_FALSE(text.contains(q("written")));
    // sections in the order of writing, the kind's between FIRST_STEP and BASE_FORMATS
    TImportIniFile ini(path);
    // Empty boolean and null lists still get their sections. FIELD2 has only a replacement, so it
    // gets replacement sections but no DATA_FORMATS section. SB has no field format and no
    // section.
    EXPECT_EQ(ini.Sections(),
              (QStringList {q("FIRST_STEP"), q("CSV_MAP"), q("CSV_OPTIONS"), q("BASE_FORMATS"), q("BOOLEAN_TRUE"),
                            q("BOOLEAN_FALSE"), q("NULL_VALUES"), q("DATA_FORMATS_DOJNICE"),
                            q("REPLACEMENTS_DOJNICE_0"), q("REPLACEMENTS_DOJNICE_1"), q("REPLACEMENTS_FIELD2_0"),
                            q("DATA_FORMATS_LAKTACE"), q("LAST_STEP"), q("KeyColumns")}));
    // The writer has a fixed key order: SkipLines comes first here although it was inserted after
    // Delimiter and Quote.
    EXPECT_EQ(ini.Keys(q("CSV_OPTIONS")), (QStringList {q("SkipLines"), q("Delimiter"), q("Quote"), q("Encoding")}));
    // A generator section holds only its two numbers, with no other format keys.
    EXPECT_EQ(ini.Keys(q("DATA_FORMATS_LAKTACE")), (QStringList {q("GeneratorValue"), q("GeneratorStep")}));

    // The setup to load into gets the same destination fields, so the map lines are checked
    // against the same list.
    TImportSetup back;
    back.DestinationFields = kFields;
    back.LoadTemplate(path);
    back.LoadTemplate(path);  // twice: replacements are not duplicated
    EXPECT_EQ(back.Kind, aiCSV);
    EXPECT_EQ(back.FileName, q("data.csv"));
    // MapLines gives NAME=locator lines in destination-field order and leaves out the unmapped SB.
    EXPECT_EQ(back.MapLines(), (QStringList {q("FARMA=1"), q("DATUM=2")}));
    EXPECT_EQ(back.Current().Options.value(q("Delimiter")), q(";"));
    EXPECT_EQ(back.Current().Options.value(q("Quote")), q("'"));
    EXPECT_EQ(back.Current().Options.value(q("SkipLines")), q("1"));
    EXPECT_EQ(back.Current().Options.value(q("Encoding")), q("25"));
    // Whole-struct equality covers the separators, both boolean lists and the null values in one
    // check.
    EXPECT_EQ(back.Formats, s.Formats);
    EXPECT_EQ(back.Formats.ThousandSeparator, QChar(0x00A0));
    // A lowercase name finds DOJNICE, so Find ignores the case of names.
    ASSERT_NE(back.FieldFormats.Find(q("dojnice")), nullptr);
    EXPECT_EQ(*back.FieldFormats.Find(q("DOJNICE")), *s.FieldFormats.Find(q("DOJNICE")));
    ASSERT_NE(back.FieldFormats.Find(q("FIELD2")), nullptr);
    // Exactly one replacement comes back, so the trailing "2_0" of the section name is split into
    // field FIELD2 and index 0.
    EXPECT_EQ(back.FieldFormats.Find(q("FIELD2"))->Replacements.size(), 1u);
    const TImportFieldFormat* l = back.FieldFormats.Find(q("LAKTACE"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GeneratorValue, 5);
    EXPECT_EQ(l->GeneratorStep, 2);
    // A generator field loads with no replacements, matching what the save left out.
    EXPECT_TRUE(l->Replacements.empty());
    EXPECT_TRUE(back.ErrorLog);
    EXPECT_EQ(back.ImportMode, qimUpdateOrInsert);
    EXPECT_EQ(back.KeyColumns, s.KeyColumns);
}

TEST_F(SetupTest, LoadRulesForMissingKeysAndSwitches)
{
    const QString path = file("rules.imp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Holds a map line for an unknown field, a separator given as a code, an unreadable
        // separator, an empty one, null values written as keys, a field section named in another
        // case, and last-step switches set to 0.
        f.write("[FIRST_STEP]\nImportType=8\nFileName=x.xlsx\n"
                "[XLSX_MAP]\nFARMA=A\nNOSUCH=B\n"
                "[XLSX_OPTIONS]\nSkipLines=2\n"
                "[BASE_FORMATS]\nDecimalSeparator=#44\nThousandSeparator=xx\nDateSeparator=\n"
                "[NULL_VALUES]\nn/a=\n-=\n"
                "[DATA_FORMATS_Farma]\nConstantValue=''\n"
                "[LAST_STEP]\nCommitAfterDone=0\nCommitRecCount=50\nRewriteErrorLogFile=0\n");
    }
    TImportSetup s;
    s.DestinationFields = kFields;
    // This non-default value shows that an unreadable ThousandSeparator leaves the current value
    // in place.
    s.Formats.ThousandSeparator = QLatin1Char('_');
    s.LoadTemplate(path);
    EXPECT_EQ(s.Kind, aiXlsx);
    // NOSUCH is not among the destination fields, so its map line is dropped.
    EXPECT_EQ(s.MapLines(), QStringList {q("FARMA=A")});
    // Options the template does not hold are filled with the kind's defaults, here Sheet1 and 0.
    EXPECT_EQ(s.Current().Options.value(q("SheetName")), q("Sheet1"));
    EXPECT_EQ(s.Current().Options.value(q("NeedFillMerge")), q("0"));
    EXPECT_EQ(s.Current().Options.value(q("SkipLines")), q("2"));
    // "#44" is read as the character with code 44, a comma.
    EXPECT_EQ(s.Formats.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(s.Formats.ThousandSeparator, QLatin1Char('_'));  // an unreadable value keeps the current one
    // An empty DateSeparator gives '.', and does not give an empty character.
    EXPECT_EQ(s.Formats.DateSeparator, QLatin1Char('.'));
    // Each key of NULL_VALUES becomes one null word in file order, and the empty values after '='
    // are ignored.
    EXPECT_EQ(s.Formats.NullValues, (QStringList {q("n/a"), q("-")}));
    EXPECT_TRUE(s.Formats.BooleanTrue.isEmpty());  // the lists are exactly their sections
    ASSERT_NE(s.FieldFormats.Find(q("FARMA")), nullptr);
    // The constant is kept literally with its quotes, and the section named Farma is found as
    // FARMA.
    EXPECT_EQ(s.FieldFormats.Find(q("FARMA"))->ConstantValue, q("''"));
    EXPECT_EQ(s.CommitRecCount, 50);
    EXPECT_TRUE(s.CommitAfterDone);  // the component's switch is on: a template cannot turn it off
    EXPECT_TRUE(s.RewriteErrorLogFile);  // likewise
    EXPECT_TRUE(s.ShowErrorLog);  // missing key with the component's switch off: on
    // A missing CloseAfterImport key gives false.
    EXPECT_FALSE(s.CloseAfterImport);

    TImportSetup off;
    // With the component's switch off, the template's CommitAfterDone=0 is taken.
    off.Component.CommitAfterDone = false;
    off.LoadTemplate(path);
    EXPECT_FALSE(off.CommitAfterDone);

    // FAIL() is reached only if no exception is thrown. The message names the full path of the
    // missing file.
    try {
        s.LoadTemplate(file("none.imp"));
        FAIL();
    } catch (const EImportError& e) {
        EXPECT_EQ(e.Message, q("File ") + file("none.imp") + q(" does not exist"));
    }
}

TEST_F(SetupTest, CsvEncodingMissingKeepsCurrentAndEveryKindRoundTrips)
{
    const QString path = file("old.imp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This older template has no Encoding or Quote key, maps SB to column 3 and gives the
        // delimiter as the code 9.
        f.write("[FIRST_STEP]\nImportType=4\n[CSV_MAP]\nSB=3\n[CSV_OPTIONS]\nSkipLines=0\nDelimiter=#9\n");
    }
    TImportSetup s;
    // The encoding set on the CSV page before the load shows that a missing Encoding key keeps the
    // current value.
    s.Kinds[aiCSV].Options.insert(q("Encoding"), q("7"));
    s.LoadTemplate(path);
    EXPECT_EQ(s.Current().Options.value(q("Encoding")), q("7"));
    // "#9" is decoded to the character with code 9, a tab.
    EXPECT_EQ(s.Current().Options.value(q("Delimiter")), q("\t"));
    // With no Quote key, the CSV default, a double quote, is filled in.
    EXPECT_EQ(s.Current().Options.value(q("Quote")), q("\""));

    // Each entry gives a kind, a locator and options. The Access values hold spaces, '=' and a
    // newline, which the writer has to escape so they come back whole.
    struct Kind {
        TAllowedImport kind;
        const char* locator;
        std::vector<std::pair<const char*, const char*>> options;
    } kinds[] = {
        {aiXLS, "[A1:A10]", {{"SkipRows", "1"}, {"SkipCols", "2"}}},
        {aiDBF, "FARM", {{"SkipDeleted", "0"}}},
        {aiXML, "FARM", {{"WriteOnFly", "1"}}},
        {aiTXT, "0;4", {{"SkipLines", "3"}, {"Encoding", "26"}}},
        {aiAccess,
         "FARM",
         {{"Password", "s e=cret"}, {"SourceType", "0"}, {"TableName", "T1"}, {"SQL", "select *\nfrom T1"}}},
        {aiHTML, "2", {{"SkipLines", "1"}}},
        {aiXMLDoc, "3", {{"XPath", "//row"}, {"DataLocation", "1"}, {"SkipLines", "2"}}},
        {aiXlsx, "B", {{"SheetName", "Data"}, {"LoadHiddenSheet", "1"}}},
        {aiDocx, "2", {{"TableNumber", "3"}}},
        {aiODS, "C", {{"SheetName", "List 1"}}},
        {aiODT, "1", {{"SheetName", "Tab"}, {"UseHeader", "1"}}},
    };
    // All kinds reuse the same file name, relying on SaveTemplate replacing the earlier content.
    for (const auto& k : kinds) {
        // The kind's number goes into every failure message from this iteration.
        SCOPED_TRACE((int)k.kind);
        TImportSetup a;
        a.Kind = k.kind;
        a.Current().SetLocator(q("FARMA"), q(k.locator));
        for (const auto& o : k.options) a.Current().Options.insert(q(o.first), q(o.second));
        a.SaveTemplate(file("kind.imp"));
        TImportSetup b;
        b.LoadTemplate(file("kind.imp"));
        EXPECT_EQ(b.Kind, k.kind);
        // Neither setup has destination fields, and the FARMA line is still kept.
        EXPECT_EQ(b.MapLines(), QStringList {q("FARMA=") + q(k.locator)});
        for (const auto& o : k.options) EXPECT_EQ(b.Current().Options.value(q(o.first)), q(o.second)) << o.first;
        // Each reloaded mapping has to be usable as it stands.
        EXPECT_TRUE(b.MappingUsable());
    }
}

TEST_F(SetupTest, DocumentKindsReadEitherSkipKey)
{
    // "SkipLines" is what templates hold; the readers' own "SkipRows" is read
    // too, and the template's own key wins when both stand there.
    const struct {
        const char* section;
        int type;
    } kinds[] = {{"XLSX_OPTIONS", 8}, {"DOCX_OPTIONS", 9}, {"ODS_OPTIONS", 10}, {"ODT_OPTIONS", 11}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.section);
        // With only SkipRows, its 3 is taken. With both keys, SkipLines wins with 2.
        for (const auto& [body, expected] :
             {std::pair {"SkipRows=3\n", "3"}, std::pair {"SkipLines=2\nSkipRows=3\n", "2"}}) {
            QFile f(file("skip.imp"));
            // Truncate makes each body replace the previous one completely.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("[FIRST_STEP]\nImportType=") + QByteArray::number(k.type) + "\n[" + k.section + "]\n" +
                    body);
            // Closing flushes the bytes before LoadTemplate opens the same path.
            f.close();
            TImportSetup s;
            s.LoadTemplate(file("skip.imp"));
            EXPECT_EQ(s.Current().Options.value(q("SkipLines")), q(expected)) << body;
        }
    }
}

TEST_F(SetupTest, ConfiguresTheEngineAsTheWizardDoes)
{
    TImportSetup s = csvSetup();
    // The program directory decides where an error log with no name of its own goes.
    s.ProgramDirectory = dir.path();
    TTestSource e;
    // This pre-existing DOJNICE entry with a constant later shows that ConfigureEngine replaces
    // entries instead of merging into them.
    TImportFieldFormat& kept = e.FieldFormats.Add(q("DOJNICE"));
    kept.ConstantValue = q("replaced");
    TImportOptions seen;
    // The spy records the options handed to the source and then forwards them, so the source still
    // applies them; SkipFirstRows is set through this path.
    struct TSpy : TTestSource {
        TImportOptions* out;
        void ApplyOptions(TAllowedImport kind, const TImportOptions& o) override
        {
            *out = o;
            TTestSource::ApplyOptions(kind, o);
        }
    } spy;
    spy.out = &seen;
    s.ConfigureEngine(spy, nullptr);
    EXPECT_EQ(spy.FileName(), q("data.csv"));
    EXPECT_EQ(spy.Map, (QStringList {q("FARMA=1"), q("DATUM=2")}));
    // SkipLines "1" on the CSV page arrives as SkipFirstRows 1.
    EXPECT_EQ(spy.SkipFirstRows, 1);
    EXPECT_EQ(seen.value(q("Delimiter")), q(";"));
    EXPECT_EQ(spy.Formats.DecimalSeparator, QLatin1Char(','));
    EXPECT_TRUE(spy.CommitAfterDone);
    EXPECT_EQ(spy.ImportMode, qimUpdateOrInsert);
    EXPECT_EQ(spy.KeyColumns, s.KeyColumns);
    // The setup has no log name, so the engine gets error.log in the program directory.
    EXPECT_EQ(spy.ErrorLogFileName, dir.filePath(q("error.log")));
    // DOJNICE, FIELD2 and LAKTACE are passed on.
    EXPECT_EQ(spy.FieldFormats.Count(), 3);

    // an existing entry is replaced, an empty one is not added
    s.FieldFormats.Add(q("SB"));
    s.ConfigureEngine(e, nullptr);
    // The whole DOJNICE entry is replaced, so the constant set on the engine goes back to empty.
    EXPECT_EQ(e.FieldFormats.Find(q("DOJNICE"))->ConstantValue, QString());
    EXPECT_EQ(e.FieldFormats.Find(q("SB")), nullptr);

    // TXT is fixed width whatever its page says
    s.Kind = aiTXT;
    s.Current().SetLocator(q("FARMA"), q("0;3"));
    s.ConfigureEngine(spy, nullptr);
    // A NUL delimiter is what the engine receives for TXT.
    EXPECT_EQ(seen.value(q("Delimiter")), QString(QChar(0)));
    EXPECT_EQ(spy.Map, QStringList {q("FARMA=0;3")});

    // a log name in an existing directory stays; others go under the program's directory
    s.ErrorLogFileName = dir.filePath(q("here.log"));
    EXPECT_EQ(s.ResolvedErrorLogFileName(), dir.filePath(q("here.log")));
    // The directory does not exist, so only the file name is kept and placed in the program
    // directory.
    s.ErrorLogFileName = q("/nonexistent-dir/x.log");
    EXPECT_EQ(s.ResolvedErrorLogFileName(), dir.filePath(q("x.log")));
}

}  // namespace

namespace {

// A template written on a Czech Windows desktop: cp1250 bytes and CR LF.
// Template numbers that are not numbers or lie outside their range, and
// kinds this program does not know, stop the load with the section, the key
// and the value instead of becoming 0 or XLS.
TEST(TemplateNumbers, BadValuesAreNamed)
{
    registerKinds();
    // Each case pairs raw template text with the exact message the load must throw.
    struct Case {
        const char* text;
        const char* message;
    };
    // ImportType is first read as a 64-bit number and then checked against the known kinds.
    // SkipLines and CommitRecCount are 32-bit, ImportMode is 0 to 5, CharCase is 0 to 4, and
    // 9223372036854775808 is one past the largest 64-bit value.
    const Case cases[] = {
        {"[FIRST_STEP]\nImportType=99\n", "[FIRST_STEP] ImportType=99 is not a kind of import this program knows"},
        {"[FIRST_STEP]\nImportType=-1\n", "[FIRST_STEP] ImportType=-1 is not a kind of import this program knows"},
        {"[FIRST_STEP]\nImportType=csv\n",
         "[FIRST_STEP] ImportType=csv is not a whole number from -9223372036854775808 to 9223372036854775807"},
        {"[FIRST_STEP]\nImportType=4\n[CSV_OPTIONS]\nSkipLines=99999999999\n",
         "[CSV_OPTIONS] SkipLines=99999999999 is not a whole number from -2147483648 to 2147483647"},
        {"[LAST_STEP]\nCommitRecCount=99999999999999999999\n",
         "[LAST_STEP] CommitRecCount=99999999999999999999 is not a whole number from -2147483648 to 2147483647"},
        {"[LAST_STEP]\nImportMode=7\n", "[LAST_STEP] ImportMode=7 is not a whole number from 0 to 5"},
        {"[DATA_FORMATS_SB]\nGeneratorValue=9223372036854775808\n",
         "[DATA_FORMATS_SB] GeneratorValue=9223372036854775808 is not a whole number from -9223372036854775808 to "
         "9223372036854775807"},
        {"[DATA_FORMATS_SB]\nCharCase=77\n", "[DATA_FORMATS_SB] CharCase=77 is not a whole number from 0 to 4"},
    };
    for (const Case& c : cases) {
        // The template is parsed from memory and passed to ReadTemplate, so no file is involved.
        TImportIniFile ini;
        ini.FromBytes(QByteArray(c.text));
        TImportSetup s;
        s.DestinationFields = kFields;
        try {
            s.ReadTemplate(ini);
            // ADD_FAILURE does not stop the test, so the remaining cases still run.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const EImportError& e) {
            EXPECT_EQ(e.Message, q(c.message)) << c.text;
        }
    }
    // empty values keep the defaults; hexadecimal numbers stay readable
    TImportIniFile ini;
    // "$4" is read as hexadecimal 4, which the test expects to be CSV. The empty SkipLines must
    // not throw.
    ini.FromBytes("[FIRST_STEP]\nImportType=$4\n[CSV_OPTIONS]\nSkipLines=\n");
    TImportSetup s;
    s.DestinationFields = kFields;
    s.ReadTemplate(ini);
    EXPECT_EQ(s.Kind, aiCSV);
}

// A generator at the end of the 64-bit range fails its rows instead of
// wrapping; fixed-width positions beyond 64 bits are refused.
TEST(TemplateNumbers, GeneratorsStopAtTheEndOfTheRange)
{
    TTestSource e;
    // A user-defined destination sends each row to OnUserDefinedImport instead of a table.
    e.ImportDestination = qidUserDefined;
    e.SetFileName(QStringLiteral(VACCORA_TEST_FILE));
    e.Map = QStringList {q("A=1"), q("G=2")};
    TImportFieldFormat& g = e.FieldFormats.Add(q("G"));
    // Starting one below the maximum with step 1, row a gets max-1 and row b gets max. Rows c and
    // d would pass the end and fail.
    g.GeneratorValue = std::numeric_limits<qint64>::max() - 1;
    g.GeneratorStep = 1;
    e.Rows = {{q("a")}, {q("b")}, {q("c")}, {q("d")}};
    QStringList values;
    e.OnUserDefinedImport = [&](TImportEngine&, TImportRow& row) { values << row.Value(q("G")); };
    e.ErrorLog = true;
    e.ProgramDirectory = QDir::tempPath();
    e.ErrorLogFileName = q("vaccora-generator-test.log");
    ASSERT_TRUE(e.Execute());
    // Only the two rows within range reach the callback.
    EXPECT_EQ(values, (QStringList {q("9223372036854775806"), q("9223372036854775807")}));
    // One error each for rows c and d.
    ASSERT_EQ(e.Errors().size(), 2);
    EXPECT_TRUE(e.Errors()[0].endsWith(q(": The generated value of field G is beyond the 64-bit range")));
    // The log is written under the system temp directory and removed afterwards.
    QFile::remove(e.ErrorLogPath());
}

TEST(TemplateFixture, SingleByteTemplateOfACzechDesktop)
{
    // The locale is set before loading, so the load runs under a Czech UTF-8 locale.
    qputenv("LC_ALL", "cs_CZ.UTF-8");
    registerKinds();
    TImportSetup s;
    s.DestinationFields = kFields;
    s.LoadTemplate(q(VACCORA_FIXTURE_DIR "/csv_cp1250.imp"));
    EXPECT_EQ(s.Kind, aiCSV);
    // The cp1250 bytes of the fixture have to come out as these Czech characters.
    EXPECT_EQ(s.FileName, q("C:\\data\\žluťoučký.csv"));
    EXPECT_EQ(s.MapLines(), (QStringList {q("FARMA=1"), q("DATUM=2"), q("SB=5")}));
    EXPECT_EQ(s.Current().Options.value(q("Encoding")), q("7"));
    // The thousand separator is the character with code 160.
    EXPECT_EQ(s.Formats.ThousandSeparator, QChar(0x00A0));
    EXPECT_EQ(s.Formats.BooleanTrue, QStringList {q("Ano")});
    const TImportFieldFormat* d = s.FieldFormats.Find(q("DOJNICE"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Replacements.size(), 1u);
    EXPECT_EQ(d->Replacements[0].TextToFind, q("š"));
    EXPECT_EQ(s.ImportMode, qimUpdateOrInsert);
    // ImportEmptyRows is off as read from the fixture.
    EXPECT_FALSE(s.ImportEmptyRows);
    EXPECT_EQ(s.KeyColumns, (QStringList {q("FARMA"), q("DATUM")}));
}

}  // namespace

namespace {

// Returns the raw bytes without decoding, so comparisons catch any difference in encoding or line
// ends.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Templates written before load and save byte for byte as they did then:
// one of every kind (with and without options; written by the earlier
// template writer, which kept them as they are), and the fixtures of other
// desktops, whose saved form the earlier writer gave in resaved/.
TEST(TemplateFixture, TemplatesWrittenBeforeSaveByteForByte)
{
    qputenv("LC_ALL", "cs_CZ.UTF-8");
    registerKinds();
    QTemporaryDir dir;
    const QDir kinds(q(VACCORA_FIXTURE_DIR "/kinds"));
    const QStringList names = kinds.entryList({q("*.imp")});
    // Checking the count first keeps the loop from passing with no files if the fixture directory
    // is empty or elsewhere.
    ASSERT_EQ(names.size(), 25);
    for (const QString& name : names) {
        TImportSetup s;
        s.LoadTemplate(kinds.filePath(name));
        // Each template is saved under its own name in the temporary directory.
        s.SaveTemplate(dir.filePath(name));
        // Access templates now keep the skip count and the password scrambled
        const QString resaved = q(VACCORA_FIXTURE_DIR "/resaved/") + name;
        // A file in resaved/ is the expected output when one exists, and otherwise the original
        // must come back unchanged.
        EXPECT_EQ(bytes(dir.filePath(name)), bytes(QFile::exists(resaved) ? resaved : kinds.filePath(name)))
            << name.toStdString();
    }
    // These two fixtures are expected to always have a resaved form.
    for (const char* name : {"csv_cp1250.imp", "xls_formats.imp"}) {
        TImportSetup s;
        s.LoadTemplate(q(VACCORA_FIXTURE_DIR "/") + q(name));
        s.SaveTemplate(dir.filePath(q(name)));
        EXPECT_EQ(bytes(dir.filePath(q(name))), bytes(q(VACCORA_FIXTURE_DIR "/resaved/") + q(name))) << name;
    }
    // a damaged template is refused with the first value that is wrong
    TImportSetup s;
    try {
        // The load stops at CommitRecCount with the same message as the in-memory case of
        // BadValuesAreNamed.
        s.LoadTemplate(q(VACCORA_FIXTURE_DIR "/damaged.imp"));
        ADD_FAILURE() << "damaged.imp loaded";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.Message, q("[LAST_STEP] CommitRecCount=99999999999999999999 is not a whole number from "
                               "-2147483648 to 2147483647"));
    }
}

}  // namespace
