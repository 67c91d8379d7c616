// The document container: parts by path in any letter case and with either
// separator, one read per load, a non-zip file as an empty document, and the
// damaged archives (truncated, CRC, zip bomb) refused with errors naming them.
#include "import/sources/zipdoc/DocumentFile.h"
#include "import/sources/zipdoc/TextGrid.h"
#include "import/sources/zipdoc/XmlPartParser.h"
#include "import/sources/zipdoc/XmlPartReader.h"
#include "tests/import/sources/zipdoc/ZipDocTest.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDir = QStringLiteral(VACCORA_ZIPDOC_FIXTURES);
QString fixture(const char* name) { return kDir + QLatin1Char('/') + QLatin1String(name); }

// The events of a part in one line, through the streaming reader or through
// the event parser: "<name a=v>" (an empty element also gives its end),
// "</name>", and the text between tags joined (comments and processing
// instructions left out).
QString readerEvents(const QByteArray& xml)
{
    TXmlPartReader x(xml, QStringLiteral("part.xml"));
    QString out, text;
    while (x.next()) {
        const bool tag = x.kind() == TXmlPartReader::Start || x.kind() == TXmlPartReader::End;
        if (tag && !text.isEmpty()) out += QLatin1Char('[') + text + QLatin1Char(']'), text.clear();
        if (x.kind() == TXmlPartReader::Start) {
            out += QLatin1Char('<') + QString::fromUtf8(x.localName());
            x.forEachAttribute([&](const char* local, const char* ns, const char* value) {
                if (std::strcmp(ns, "http://www.w3.org/2000/xmlns/") == 0) return;  // a declaration
                out += QLatin1Char(' ') + QString::fromUtf8(local) + QLatin1Char('=') + QString::fromUtf8(value);
            });
            out += QLatin1Char('>');
            if (x.isEmptyElement()) out += QStringLiteral("</") + QString::fromUtf8(x.localName()) + QLatin1Char('>');
        } else if (x.kind() == TXmlPartReader::End) {
            out += QStringLiteral("</") + QString::fromUtf8(x.localName()) + QLatin1Char('>');
        } else if (x.kind() == TXmlPartReader::Text) {
            text += QString::fromUtf8(x.text());
        }
    }
    return out;
}

class TEventLog final : public TXmlPartParser::Handler {
public:
    QString out, pending;
    const char* throwAt = nullptr;
    void startElement(const char* local, const TXmlAttributes& attributes) override
    {
        flush();
        if (throwAt && std::strcmp(local, throwAt) == 0) throw EZipDocError(QStringLiteral("stopped at ") + throwAt);
        out += QLatin1Char('<') + QString::fromUtf8(local);
        for (int i = 0; i < attributes.count(); ++i) {
            const std::string_view v = attributes.value(i);
            out += QLatin1Char(' ') + QString::fromUtf8(attributes.localName(i)) + QLatin1Char('=') +
                   QString::fromUtf8(v.data(), qsizetype(v.size()));
        }
        out += QLatin1Char('>');
    }
    void endElement(const char* local) override
    {
        flush();
        out += QStringLiteral("</") + QString::fromUtf8(local) + QLatin1Char('>');
    }
    void text(const char* data, int length) override { pending += QString::fromUtf8(data, length); }
    void flush()
    {
        if (!pending.isEmpty()) out += QLatin1Char('[') + pending + QLatin1Char(']'), pending.clear();
    }
};

QString parserEvents(const QByteArray& xml)
{
    TEventLog log;
    TXmlPartParser(xml, QStringLiteral("part.xml")).parse(log);
    log.flush();
    return log.out;
}

// Records which parts it saw and how often it was asked to read.
class TProbe : public TBaseDocumentFile {
public:
    int loads = 0;
    QStringList parts;
    QByteArray nested;
    bool failInside = false;

protected:
    void loadFromArchive(TZipArchive& archive) override
    {
        ++loads;
        parts = archive.partNames();
        archive.readPart(QStringLiteral("folder\\NESTED\\Part.TXT"), nested);
        if (failInside) throw EZipDocError(QStringLiteral("failed inside"));
    }
    void clear() override { parts.clear(); }
};

}  // namespace

TEST(ZipDocument, PartsByPathInAnyCaseAndSeparator)
{
    auto zip = TZipArchive::openFile(fixture("parts.zip"));
    ASSERT_FALSE(zip->isEmpty());
    QByteArray bytes;
    for (const char* name : {"Folder/Nested/part.txt", "folder\\nested\\PART.txt", "/FOLDER/nested/part.txt"}) {
        ASSERT_TRUE(zip->readPart(QLatin1String(name), bytes)) << name;
        EXPECT_EQ(bytes, "nested");
    }
    // an entry stored with "\" separators is found with "/" as well
    ASSERT_TRUE(zip->readPart(QStringLiteral("win/style/part.txt"), bytes));
    EXPECT_EQ(bytes, "backslash");
    EXPECT_FALSE(zip->readPart(QStringLiteral("folder/missing.txt"), bytes));
}

TEST(ZipDocument, LoadsOnceUntilTheNameChanges)
{
    TProbe doc;
    doc.setFileName(fixture("parts.zip"));
    doc.load();
    doc.load();
    EXPECT_EQ(doc.loads, 1);
    EXPECT_EQ(doc.nested, "nested");
    EXPECT_TRUE(doc.loaded());
    doc.setFileName(fixture("parts.zip"));
    EXPECT_FALSE(doc.loaded());
    doc.load();
    EXPECT_EQ(doc.loads, 2);
}

TEST(ZipDocument, NamesAndNonZipFiles)
{
    TProbe doc;
    EXPECT_EQ(zipDocErrorOf([&] { doc.load(); }), QStringLiteral("File name is not defined"));
    doc.setFileName(fixture("no-such-file.xlsx"));
    EXPECT_EQ(zipDocErrorOf([&] { doc.load(); }),
              QStringLiteral("File %1 not found").arg(fixture("no-such-file.xlsx")));
    EXPECT_EQ(zipDocErrorOf([&] { doc.setFileName(QStringLiteral("/dev/null")), doc.load(); }),
              QStringLiteral("File /dev/null is not a regular file"));
    // a plain text file is an empty document: the reader is not called
    doc.setFileName(fixture("not_a_zip.xlsx"));
    EXPECT_EQ(zipDocErrorOf([&] { doc.load(); }), QStringLiteral("(no error)"));
    EXPECT_EQ(doc.loads, 0);
    EXPECT_TRUE(doc.loaded());
    // an error of the reader passes through and the document stays unloaded
    doc.failInside = true;
    doc.setFileName(fixture("parts.zip"));
    EXPECT_EQ(zipDocErrorOf([&] { doc.load(); }), QStringLiteral("failed inside"));
    EXPECT_FALSE(doc.loaded());
}

TEST(ZipDocument, DamagedArchivesFailNamingTheEntry)
{
    // the archive's directory is lost with its end
    EXPECT_EQ(zipDocErrorOf([] { TZipArchive::openFile(fixture("truncated.xlsx")); }),
              QStringLiteral("The archive %1 is damaged").arg(fixture("truncated.xlsx")));

    auto damaged = TZipArchive::openFile(fixture("crc_damaged.zip"));
    QByteArray bytes;
    EXPECT_EQ(zipDocErrorOf([&] { damaged->readPart(QStringLiteral("content.xml"), bytes); }),
              QStringLiteral("The entry content.xml of the archive is damaged (CRC error)"));
    // the same entry streamed into the XML reader fails the same way
    EXPECT_EQ(zipDocErrorOf([&] {
                  auto s = damaged->openPart(QStringLiteral("content.xml"));
                  TXmlPartReader x(*s);
                  while (x.next()) { }
              }),
              QStringLiteral("The entry content.xml of the archive is damaged (CRC error)"));

    auto bomb = TZipArchive::openFile(fixture("bomb.xlsx"));
    const QString msg = zipDocErrorOf([&] { bomb->openPart(QStringLiteral("xl/workbook.xml")); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("The entry xl/workbook.xml of the archive inflates to 25165824 bytes")))
        << msg.toStdString();
}

TEST(ZipDocument, EntryEndingEarlyIsRefused)
{
    // the directory promises more bytes than the entry's data holds
    QFile f(fixture("parts.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // stored sizes of the first entry: local header at 0 (sizes at 18/22),
    // central directory entry (sizes at 20/24 after its signature)
    const qsizetype central = bytes.indexOf(QByteArrayLiteral("PK\x01\x02"));
    ASSERT_GT(central, 0);
    auto bump = [&](qsizetype at) { bytes[at] = char(uchar(bytes[at]) + 10); };
    bump(18), bump(22), bump(central + 20), bump(central + 24);
    auto zip = TZipArchive::openBytes(bytes, QStringLiteral("early.zip"));
    QByteArray out;
    const QString msg = zipDocErrorOf([&] { zip->readPart(QStringLiteral("content.xml"), out); });
    EXPECT_TRUE(msg == QStringLiteral("The entry content.xml of the archive ends early") ||
                msg == QStringLiteral("The entry content.xml of the archive is damaged (CRC error)"))
        << msg.toStdString();
}

TEST(ZipDocument, XmlReaderRefusesDocumentTypes)
{
    const QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY x 'xxxxxxxx'>]><a>&x;&x;</a>";
    TXmlPartReader x(laughs, QStringLiteral("content.xml"));
    const QString msg = zipDocErrorOf([&] {
        while (x.next()) { }
    });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("XML error in content.xml"))) << msg.toStdString();

    TXmlPartReader bad(QByteArray("<a><b></a>"), QStringLiteral("sheet.xml"));
    EXPECT_TRUE(zipDocErrorOf([&] {
                    while (bad.next()) { }
                }).startsWith(QStringLiteral("XML error in sheet.xml, line 1")));
}

TEST(ZipDocument, EventParserSeesWhatTheReaderSees)
{
    const char* const documents[] = {
        "<a xmlns='urn:x' xmlns:p='urn:p'><b p:r='A&amp;1' s=' 1&#10;2 ' t='x&lt;y'/><c></c>"
        "<v>1&amp;2<![CDATA[<3>]]>&#x41;<!--no-->4<?pi x?>5</v></a>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><t xml:space='preserve'>\xfc \xe9\n  </t>",
        "<p:x xmlns:p='urn:p'>\n  <p:y p:a='1' a='2'>  </p:y>\n</p:x>",
    };
    for (const char* d : documents) {
        const QByteArray xml(d);
        EXPECT_EQ(parserEvents(xml).toStdString(), readerEvents(xml).toStdString());
    }
    EXPECT_EQ(parserEvents("<a><b x='&amp;'/>t</a>"), QStringLiteral("<a><b x=&></b>[t]</a>"));
    // large parts arrive in many blocks; the events do not depend on them
    QByteArray big = "<s>";
    for (int i = 0; i < 40000; ++i)
        big += "<c r='A" + QByteArray::number(i) + "'><v>" + QByteArray::number(i) + "</v></c>";
    big += "</s>";
    EXPECT_EQ(parserEvents(big), readerEvents(big));
}

TEST(ZipDocument, EventParserErrors)
{
    auto errorOf = [](const QByteArray& xml, const char* throwAt = nullptr) {
        return zipDocErrorOf([&] {
            TEventLog log;
            log.throwAt = throwAt;
            TXmlPartParser(xml, QStringLiteral("sheet.xml")).parse(log);
        });
    };
    // a document type is refused where it starts, before its entities are declared
    EXPECT_EQ(
        errorOf("<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY x 'xxxxxxxx'>]><a>&x;&x;</a>"),
        QStringLiteral("XML error in sheet.xml, line 2: document type declarations and entities are not accepted"));
    // parse errors read as the streaming reader gives them
    for (const char* bad : {"<a>\n<b></a>", "<a>&x;</a>", "<a><b/>", "", "<a/><b/>", "<a b='1' b='2'/>", "<p:a/>",
                            "<?xml version='1.0' encoding='X-NONE'?><a/>", "<a>\xff</a>"}) {
        const QString reader = zipDocErrorOf([&] {
            TXmlPartReader x(QByteArray(bad), QStringLiteral("sheet.xml"));
            while (x.next()) { }
        });
        EXPECT_TRUE(reader.startsWith(QStringLiteral("XML error in sheet.xml, line "))) << reader.toStdString();
        EXPECT_EQ(errorOf(bad).toStdString(), reader.toStdString());
    }
    // the handler's own error ends the parse and passes through
    EXPECT_EQ(errorOf("<a><b/><c/><b/></a>", "c"), QStringLiteral("stopped at c"));

    // a damaged entry fails the parse with the entry's error
    auto damaged = TZipArchive::openFile(fixture("crc_damaged.zip"));
    EXPECT_EQ(zipDocErrorOf([&] {
                  auto s = damaged->openPart(QStringLiteral("content.xml"));
                  TEventLog log;
                  TXmlPartParser(*s).parse(log);
              }),
              QStringLiteral("The entry content.xml of the archive is damaged (CRC error)"));
}

TEST(TextGrid, LaterCellsWinAndBlocksShareOneText)
{
    auto pool = std::make_shared<TTextPool>();
    TTextGrid g(pool);
    g.set(2, 1, "late");
    g.set(0, 0, "a");
    g.setBlock(1, 0, 2, 3, "block");
    g.set(2, 1, "again");
    g.finish();
    EXPECT_EQ(g.text(0, 0), QStringLiteral("a"));
    EXPECT_EQ(g.text(1, 2), QStringLiteral("block"));
    EXPECT_EQ(g.text(2, 1), QStringLiteral("again"));
    EXPECT_EQ(g.text(5, 5), QString());
    EXPECT_EQ(g.rowCount(), 3u);
    EXPECT_EQ(g.colCount(), 3u);
    // a document's cells are capped, not a block's text
    pool->setMaxCells(100);
    EXPECT_THROW(g.setBlock(0, 0, 1000, 1000, "x"), EZipDocError);
}

TEST(TextGrid, FindsCellsInDenseAndSparseRows)
{
    // rows 0-9 with gaps and empty rows; then one far row makes the grid sparse
    for (const bool sparse : {false, true}) {
        TTextGrid g;
        for (uint32_t r = 0; r < 10; r += 2)
            for (uint32_t c = 1; c < 6; c += 2) g.set(r, c, std::to_string(r * 10 + c));
        if (sparse) g.set(4000000, 3, "far");
        g.finish();
        for (uint32_t r = 0; r < 12; ++r)
            for (uint32_t c = 0; c < 7; ++c) {
                const bool placed = r < 10 && r % 2 == 0 && c % 2 == 1 && c < 6;
                EXPECT_EQ(g.has(r, c), placed) << r << "," << c << (sparse ? " sparse" : "");
                if (placed) {
                    EXPECT_EQ(g.utf8(r, c), std::to_string(r * 10 + c));
                }
            }
        EXPECT_EQ(g.utf8(4000000, 3), sparse ? "far" : "");
        // a cell placed after finish() is found as well
        g.set(3, 0, "later");
        EXPECT_EQ(g.utf8(3, 0), "later");
        EXPECT_EQ(g.utf8(2, 1), "21");
    }
}
