/*
 * Gives read access to the entries of a zip archive through minizip, from a file or from bytes
 * held in memory. Opening reads the central directory once into a list of entries and a lookup by
 * normalised part key; openPart later jumps to an entry by its saved position. Only one entry can
 * be open per archive: m_openSerial holds the serial of the stream that owns minizip's current
 * file, and a stream whose serial no longer matches is refused. Every read is checked against the
 * sizes from the directory, and the CRC is checked when an entry reaches its end.
 */
#include "import/sources/zipdoc/ZipArchive.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QFile>

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

// The directory's record of one entry: pos lets openPart return to it without scanning again, and
// the two sizes drive the size and ratio limits and the end-of-entry checks.
struct TZipArchive::Entry {
    QString name;
    unz64_file_pos pos;
    uint64_t compressed;
    uint64_t uncompressed;
};

// Read-only stream over bytes in memory for minizip's I/O interface.
struct TZipArchive::Memory {
    // pos is the shared read and seek cursor; it stays within 0..bytes.size().
    QByteArray bytes;
    uint64_t pos = 0;
};

namespace {

// Any mode other than plain read is refused. Returning opaque makes the Memory itself the stream
// handle that minizip passes to every other callback.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return opaque;
}

// Copies at most the bytes left after pos and returns 0 at the end. Example: 10 bytes, pos 8, size
// 4 gives 2 bytes and pos 10.
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* m = static_cast<TZipArchive::Memory*>(stream);
    const uint64_t total = uint64_t(m->bytes.size());
    if (m->pos >= total) return 0;
    const uint64_t n = std::min<uint64_t>(size, total - m->pos);
    std::memcpy(buf, m->bytes.constData() + m->pos, n);
    m->pos += n;
    return uLong(n);
}

// Writes nothing, since the stream is read-only.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<TZipArchive::Memory*>(stream)->pos; }

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* m = static_cast<TZipArchive::Memory*>(stream);
    const uint64_t total = uint64_t(m->bytes.size());
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = m->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = total;
        break;
    default:
        return -1;
    }
    // Positions past the end are refused, and the test is written so that base + offset cannot
    // overflow. Example: total 100, SEEK_CUR at 90, offset 20: base 90 > 100 - 20, so -1. A
    // position exactly at the end is allowed.
    if (offset > total || base > total - offset) return -1;
    m->pos = base + offset;
    return 0;
}

// Nothing to release here: the Memory belongs to the archive and outlives m_zip.
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

// Tests whether the first four bytes match one of three zip signatures, so a file that merely is
// not a zip can be told apart from a damaged one.
bool startsLikeZip(const QByteArray& head)
{
    return head.startsWith(QByteArrayLiteral("PK\x03\x04")) || head.startsWith(QByteArrayLiteral("PK\x05\x06")) ||
           head.startsWith(QByteArrayLiteral("PK\x07\x08"));
}

}  // namespace

// Example: "\Xl\Workbook.xml" becomes "xl/workbook.xml"; every leading "/" is dropped, not just
// one.
QString TZipArchive::partKey(const QString& name)
{
    QString key = name.toLower();
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype i = 0;
    while (i < key.size() && key[i] == QLatin1Char('/')) ++i;
    return i ? key.mid(i) : key;
}

QString TZipArchive::resolvePath(const QString& folder, const QString& target)
{
    QString t = target;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // folder is joined without a separator, so it must be empty or end in "/". Letter case is kept
    // here.
    const QString path = t.startsWith(QLatin1Char('/')) ? t.mid(1) : folder + t;
    QStringList out;
    for (const QString& seg : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String(".")) continue;
        if (seg == QLatin1String("..")) {
            // A ".." at the root is dropped rather than climbing above it. Example: folder "xl/",
            // target "../../docProps/app.xml" gives "docProps/app.xml".
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join(QLatin1Char('/'));
}

std::unique_ptr<TZipArchive> TZipArchive::openFile(const QString& fileName)
{
    std::unique_ptr<TZipArchive> a(new TZipArchive);
    a->m_displayName = fileName;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    const QByteArray path = QFile::encodeName(fileName);
    a->m_zip = unzOpen2_64(path.constData(), &io);
    // When minizip cannot open the file, an unreadable file and a damaged zip raise errors; any
    // other file yields an archive with no parts and a null m_zip.
    if (!a->m_zip) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) zipDocRaise(SzdCannotRead, {fileName});
        if (startsLikeZip(f.read(4))) zipDocRaise(SzdArchiveDamaged, {fileName});
        return a;
    }
    a->readDirectory();
    return a;
}

std::unique_ptr<TZipArchive> TZipArchive::openBytes(const QByteArray& bytes, const QString& displayName)
{
    std::unique_ptr<TZipArchive> a(new TZipArchive);
    a->m_displayName = displayName;
    a->m_memory = std::make_unique<Memory>();
    // m_memory must stay alive as long as m_zip; the destructor closes m_zip in its body, before
    // the members are destroyed.
    a->m_memory->bytes = bytes;
    zlib_filefunc64_def io {};
    io.zopen64_file = memOpen;
    io.zread_file = memRead;
    io.zwrite_file = memWrite;
    io.ztell64_file = memTell;
    io.zseek64_file = memSeek;
    io.zclose_file = memClose;
    io.zerror_file = memError;
    io.opaque = a->m_memory.get();
    // The name is only a label: memOpen ignores it and uses opaque.
    a->m_zip = unzOpen2_64("memory", &io);
    if (!a->m_zip) {
        if (startsLikeZip(bytes.left(4))) zipDocRaise(SzdArchiveDamaged, {displayName});
        return a;
    }
    a->readDirectory();
    return a;
}

void TZipArchive::readDirectory()
{
    unz_global_info64 gi;
    if (unzGetGlobalInfo64(m_zip, &gi) != UNZ_OK) zipDocRaise(SzdArchiveDamaged, {m_displayName});
    // An empty archive is left without entries, since there is no first file to go to.
    if (gi.number_entry == 0) return;
    int rc = unzGoToFirstFile(m_zip);
    char name[1024];
    while (rc == UNZ_OK) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            zipDocRaise(SzdArchiveDamaged, {m_displayName});
        Entry e;
        // Names longer than the buffer are cut to 1023 characters.
        const size_t len = std::min<size_t>(info.size_filename, sizeof name - 1);
        name[len] = 0;
        // Zip names are UTF-8 when flagged so, else the DOS code page; the
        // parts these documents need are plain ASCII either way.
        e.name = (info.flag & (1u << 11)) ? QString::fromUtf8(name, qsizetype(len))
                                          : QString::fromLatin1(name, qsizetype(len));
        e.compressed = info.compressed_size;
        e.uncompressed = info.uncompressed_size;
        if (unzGetFilePos64(m_zip, &e.pos) != UNZ_OK) zipDocRaise(SzdArchiveDamaged, {m_displayName});
        const QString key = partKey(e.name);
        // With duplicate keys the first entry wins the lookup, while partNames still lists every
        // stored name.
        if (!m_index.contains(key)) m_index.insert(key, m_entries.size());
        m_entries.push_back(std::move(e));
        rc = unzGoToNextFile(m_zip);
    }
    // The walk must end with the end-of-list code; any other code means the directory is damaged.
    if (rc != UNZ_END_OF_LIST_OF_FILE) zipDocRaise(SzdArchiveDamaged, {m_displayName});
}

TZipArchive::~TZipArchive()
{
    if (m_zip) {
        // A stream still holding minizip's current file is closed first.
        if (m_openSerial) unzCloseCurrentFile(m_zip);
        unzClose(m_zip);
    }
}

bool TZipArchive::contains(const QString& part) const { return m_index.contains(partKey(part)); }

QStringList TZipArchive::partNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_entries.size()));
    for (const Entry& e : m_entries) names << e.name;
    return names;
}

std::unique_ptr<TZipEntryStream> TZipArchive::openPart(const QString& part)
{
    const auto it = m_index.constFind(partKey(part));
    if (it == m_index.constEnd()) return nullptr;
    const Entry& e = m_entries[*it];
    // Refused before inflating: over 4 GiB, or over 1 MiB with a ratio of at least 1000. Example:
    // 2,097,152 bytes from 2,000: 2,097,152 / 1000 = 2,097 >= 2,000, so refused. A compressed size
    // of 0 counts as 1.
    if (e.uncompressed > MaxEntrySize ||
        (e.uncompressed > RatioFreeSize && e.uncompressed / MaxRatio >= std::max<uint64_t>(e.compressed, 1)))
        zipDocRaise(SzdEntryBomb, {e.name, QString::number(e.uncompressed), QString::number(e.compressed)});
    // Taking over the current file also invalidates the earlier stream: its serial no longer
    // matches, so its next read raises an error.
    if (m_openSerial) {
        unzCloseCurrentFile(m_zip);
        m_openSerial = 0;
    }
    unz64_file_pos pos = e.pos;
    if (unzGoToFilePos64(m_zip, &pos) != UNZ_OK || unzOpenCurrentFile(m_zip) != UNZ_OK)
        zipDocRaise(SzdEntryUnreadable, {e.name});
    // Serials start at 1, so 0 can mean that no stream is open.
    m_openSerial = m_nextSerial++;
    return std::unique_ptr<TZipEntryStream>(new TZipEntryStream(this, e.name, e.uncompressed, m_openSerial));
}

bool TZipArchive::readPart(const QString& part, QByteArray& out, qint64 limit)
{
    std::unique_ptr<TZipEntryStream> s = openPart(part);
    // False only when the part is absent; a damaged or oversized part raises.
    if (!s) return false;
    out = s->readAll(limit);
    return true;
}

// ---------------------------------------------------------------- entry stream

TZipEntryStream::TZipEntryStream(TZipArchive* archive, QString name, uint64_t size, uint64_t serial)
    : m_archive(archive), m_name(std::move(name)), m_size(size), m_serial(serial)
{
}

// Passes false so the destructor never raises a CRC error.
TZipEntryStream::~TZipEntryStream() { close(false); }

void TZipEntryStream::close(bool checkCrc)
{
    if (!m_open) return;
    m_open = false;
    // m_open is cleared first, so later calls do nothing; when another stream has taken the
    // archive over, its current file is left alone.
    if (m_archive->m_openSerial != m_serial) return;
    m_archive->m_openSerial = 0;
    const int rc = unzCloseCurrentFile(m_archive->m_zip);
    if (checkCrc && rc == UNZ_CRCERROR) zipDocRaise(SzdEntryCrc, {m_name});
}

qint64 TZipEntryStream::read(char* buf, qint64 n)
{
    if (!m_open) return 0;
    if (m_archive->m_openSerial != m_serial) zipDocRaise(SzdEntryUnreadable, {m_name});
    if (n <= 0) return 0;
    // Each read is capped at 1 GiB because minizip takes an unsigned count and returns an int.
    const unsigned chunk = unsigned(std::min<qint64>(n, qint64(1) << 30));
    const int got = unzReadCurrentFile(m_archive->m_zip, buf, chunk);
    if (got < 0) {
        close(false);
        zipDocRaise(got == UNZ_CRCERROR ? SzdEntryCrc : SzdEntryTruncated, {m_name});
    }
    if (got == 0) {
        // At the end the byte count must equal the directory's size; only then is the entry closed
        // with the CRC check.
        if (m_done != m_size) {
            close(false);
            zipDocRaise(SzdEntryTruncated, {m_name});
        }
        close(true);
        return 0;
    }
    m_done += uint64_t(got);
    // Inflating more than the declared size is treated like an oversized entry.
    if (m_done > m_size) {
        close(false);
        zipDocRaise(SzdEntryBomb, {m_name, QString::number(m_done), QString::number(m_size)});
    }
    return got;
}

QByteArray TZipEntryStream::readAll(qint64 limit)
{
    if (m_size > uint64_t(limit)) zipDocRaise(SzdEntryBomb, {m_name, QString::number(m_size), QString::number(limit)});
    QByteArray out;
    // The buffer is sized to the declared bytes not yet read; min keeps the subtraction from
    // wrapping.
    out.resize(qsizetype(m_size - std::min(m_done, m_size)));
    qsizetype at = 0;
    for (;;) {
        // When the buffer is full, one more byte is added so that read either returns 0, which
        // confirms the end and the CRC, or returns extra bytes, which read rejects. Example: size
        // 10 fills 10, grows to 11, read returns 0, result is resized back to 10.
        if (at == out.size()) out.resize(at + 1);  // room to see the end (or an overlong entry)
        const qint64 got = read(out.data() + at, out.size() - at);
        if (got == 0) break;
        at += got;
    }
    out.resize(at);
    return out;
}
