// The document container: parts by path in any letter case and with either
// separator, one read per load, a non-zip file as an empty document, and the
// damaged archives (truncated, CRC, zip bomb) refused with errors naming them.
#include "import/sources/zipdoc/DocumentFile.h"
#include "import/sources/zipdoc/TextGrid.h"
#include "import/sources/zipdoc/XmlPartReader.h"
#include "tests/import/sources/zipdoc/ZipDocTest.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDir = QStringLiteral(VACCORA_ZIPDOC_FIXTURES);
QString fixture(const char* name) { return kDir + QLatin1Char('/') + QLatin1String(name); }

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
