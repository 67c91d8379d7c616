/*
 * Reads a text file or a memory buffer line by line and decodes each line to UTF-16. Open and
 * OpenBuffer reset the state, read the first buffer and step past a byte-order mark. SetCodePage
 * picks one of five decoding modes; it may be called before opening, since Close keeps the code
 * page. ReadLine either gathers a line's raw bytes across refills and decodes them (UTF-8, table
 * or iconv), or builds 2- or 4-byte units directly (UTF-16, UTF-32). After a big-endian mark, fill
 * reverses each unit's bytes, so the unit reader only handles little-endian order.
 */
#include "import/sources/text/TextLineReader.h"

#include "import/common/ImportEncoding.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

iconv_t asIconv(void* p) { return static_cast<iconv_t>(p); }

// iconv is asked for output in the host's UTF-16 byte order, so its bytes can be written straight
// into char16_t and QString storage.
const char* utf16Native()
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return "UTF-16LE";
#else
    return "UTF-16BE";
#endif
}

}  // namespace

TTextLineReader::TTextLineReader() = default;

TTextLineReader::~TTextLineReader()
{
    Close();
    if (m_iconv) iconv_close(asIconv(m_iconv));
}

bool TTextLineReader::IsOpen() const { return m_open; }

// Resets the reading state but keeps m_codePage, m_mode, the table and the iconv handle, so a code
// page set before Open stays in force.
void TTextLineReader::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the shared lock too
        m_fd = -1;
    }
    m_memory.clear();
    m_memoryPos = 0;
    m_fromMemory = false;
    m_open = false;
    m_pos = m_len = 0;
    m_atEnd = false;
    m_swap = 0;
    m_mark = TTextByteOrderMark::None;
    m_pending = -1;
    m_bytes.clear();
    m_lines = 0;
    m_invalid = 0;
    m_filled = 0;
    m_size = 0;
}

void TTextLineReader::LineTooLong() const
{
    throw ETextFileError(ImportFmt(SLineTooLong, {QString::number(m_lines + 1), m_fileName}));
}

void TTextLineReader::Open(const QString& fileName)
{
    Close();
    m_fileName = fileName;
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so that a FIFO without a writer cannot hang the open;
    // only regular files are read.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        throw ETextFileError(
            QStringLiteral("Cannot open file \"%1\": %2. %3")
                .arg(fileName, QString::fromLocal8Bit(std::strerror(err)), TImportLocale::Text(SFailedToResetFile)));
    }
    // Reads are shared; a program holding the file locked for writing keeps us out.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        throw ETextFileError(QStringLiteral("Cannot open file \"%1\": the file is locked by another program. %2")
                                 .arg(fileName, TImportLocale::Text(SFailedToResetFile)));
    }
    struct stat st;
    // Directories, devices and FIFOs are refused here; after this check the descriptor goes back
    // to blocking reads for fill.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ETextFileError(ImportFmt(SNotARegularFile, {fileName}));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = qint64(st.st_size);
    m_open = true;
    // Reads the first buffer and steps past the mark. The mark never changes the code page, which
    // falls back to the system ANSI page only when none was set.
    detectMark();
    if (m_codePage == 0) SetCodePage(vaccoraSystemAnsiCodePage());
}

void TTextLineReader::OpenBuffer(const QByteArray& data)
{
    Close();
    m_fileName = QStringLiteral("(memory)");
    m_memory = data;
    m_fromMemory = true;
    m_open = true;
    m_size = data.size();
    detectMark();
    if (m_codePage == 0) SetCodePage(vaccoraSystemAnsiCodePage());
}

void TTextLineReader::SetCodePage(int codePage)
{
    // The previous converter is closed, and a read-ahead unit is dropped because it was decoded
    // under the old mode.
    if (m_iconv) {
        iconv_close(asIconv(m_iconv));
        m_iconv = nullptr;
    }
    m_pending = -1;
    if (codePage == cpUtf8) {
        m_mode = Mode::Utf8;
    } else if (codePage == cpUtf16) {
        m_mode = Mode::Utf16;
    } else if (codePage == cpUtf32) {
        m_mode = Mode::Utf32;
    } else {
        // Any other code page needs an iconv name and a converter from that charset to native
        // UTF-16; otherwise ETextFileError is thrown.
        const char* name = vaccoraCodePageIconvName(codePage);
        iconv_t cd = name ? iconv_open(utf16Native(), name) : iconv_t(-1);
        if (cd == iconv_t(-1)) throw ETextFileError(QStringLiteral("Code page %1 is not supported").arg(codePage));
        // A code page where every byte stands alone decodes through a table.
        bool singleByte = true;
        // Each byte value 0..255 is converted alone, with the converter reset first. One output
        // unit fills its table entry, and an invalid byte gets U+FFFD. An incomplete input (a lead
        // byte) or an output of zero or two units marks the page as multi-byte, which keeps iconv
        // for whole lines.
        for (int b = 0; b < 256 && singleByte; ++b) {
            char in = char(b);
            char16_t outUnits[4];
            char* ip = &in;
            size_t il = 1;
            char* op = reinterpret_cast<char*>(outUnits);
            size_t ol = sizeof outUnits;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t r = iconv(cd, &ip, &il, &op, &ol);
            // Units written, worked out from the output bytes used: 2 bytes used gives 1 unit.
            const size_t produced = (sizeof outUnits - ol) / 2;
            if (r == size_t(-1)) {
                if (errno == EILSEQ)
                    m_table[b] = kReplacement;
                else
                    singleByte = false;  // a lead byte waiting for more
            } else if (produced == 1) {
                m_table[b] = outUnits[0];
            } else {
                singleByte = false;
            }
        }
        if (singleByte) {
            iconv_close(cd);
            m_mode = Mode::Table;
        } else {
            m_iconv = cd;
            m_mode = Mode::Iconv;
        }
    }
    m_codePage = codePage;
}

// Runs right after Close has reset the buffer, so the first fill starts at byte 0 and m_pos can be
// set past the mark.
void TTextLineReader::detectMark()
{
    fill();
    // UTF-32 first: its little-endian mark starts like the UTF-16 one.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_buf);
    int markLen = 0;
    if (m_len >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        m_mark = TTextByteOrderMark::Utf32LE, markLen = 4;
    } else if (m_len >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        m_mark = TTextByteOrderMark::Utf32BE, markLen = 4, m_swap = 4;
    } else if (m_len >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        m_mark = TTextByteOrderMark::Utf16LE, markLen = 2;
    } else if (m_len >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        m_mark = TTextByteOrderMark::Utf16BE, markLen = 2, m_swap = 2;
    } else if (m_len >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        m_mark = TTextByteOrderMark::Utf8, markLen = 3;
    }
    if (m_swap) {
        // The first buffer was read before the mark was known; every later
        // buffer is swapped as it is filled.
        for (int i = 0; i + m_swap <= m_len; i += m_swap) std::reverse(m_buf + i, m_buf + i + m_swap);
    }
    // m_pos skips the mark, or stays 0 when there is none; the mark's own bytes are swapped too,
    // which is harmless because they are skipped.
    m_pos = markLen;
}

// Refills the buffer from its start and returns false once nothing more comes. m_atEnd is set by
// the first buffer that is less than full, so later calls return false without reading.
bool TTextLineReader::fill()
{
    m_pos = 0;
    m_len = 0;
    if (m_atEnd || !m_open) return false;
    if (m_fromMemory) {
        const qsizetype n = std::min<qsizetype>(BufferSize, m_memory.size() - m_memoryPos);
        std::memcpy(m_buf, m_memory.constData() + m_memoryPos, size_t(n));
        m_memoryPos += n;
        m_len = int(n);
    } else {
        // Fill the whole buffer so that every buffer but the last starts at a
        // multiple of its size (keeps the byte groups of a swap aligned).
        while (m_len < BufferSize) {
            const ssize_t n = ::read(m_fd, m_buf + m_len, size_t(BufferSize - m_len));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                throw ETextFileError(QStringLiteral("Read error in file \"%1\": %2")
                                         .arg(m_fileName, QString::fromLocal8Bit(std::strerror(err))));
            }
            if (n == 0) break;
            m_len += int(n);
        }
    }
    m_filled += m_len;
    if (m_len < BufferSize) m_atEnd = true;
    if (m_len == 0) return false;
    // Only whole groups are reversed; a trailing partial unit is left as read, and readUnit later
    // drops it.
    if (m_swap) {
        for (int i = 0; i + m_swap <= m_len; i += m_swap) std::reverse(m_buf + i, m_buf + i + m_swap);
    }
    return true;
}

int TTextLineReader::getByte()
{
    if (m_pos == m_len && !fill()) return -1;
    return static_cast<unsigned char>(m_buf[m_pos++]);
}

// In byte modes, end means no unread byte even after a refill. A file ending with a line break
// therefore reports end after its last line, not before an extra empty one.
bool TTextLineReader::Eof()
{
    if (!m_open) return true;
    // Unicode modes must read ahead, because a unit is known to exist only once all its bytes have
    // arrived. The unit is kept in m_pending, and readUnit hands it out next.
    if (m_mode == Mode::Utf16 || m_mode == Mode::Utf32) {
        if (m_pending < 0) m_pending = readUnit();  // a trailing partial unit is dropped here
        return m_pending < 0;
    }
    if (m_pos < m_len) return false;
    return !fill();
}

long TTextLineReader::readUnit()
{
    if (m_pending >= 0) {
        const long u = m_pending;
        m_pending = -1;
        return u;
    }
    // Bytes are assembled least significant first; fill has already reversed big-endian input.
    // Example: bytes 41 00 give 0x0041.
    const int size = m_mode == Mode::Utf32 ? 4 : 2;
    unsigned long v = 0;
    for (int i = 0; i < size; ++i) {
        const int b = getByte();
        if (b < 0) return -1;
        v |= static_cast<unsigned long>(b) << (8 * i);
    }
    // The top bit is cleared so every unit is non-negative and -1 stays free for end of input; a
    // UTF-32 value above U+10FFFF later becomes U+FFFD.
    return static_cast<long>(v & 0x7FFFFFFF);
}

bool TTextLineReader::ReadLine(QString& line)
{
    if (Eof()) return false;
    if (m_mode == Mode::Utf16 || m_mode == Mode::Utf32) {
        readUnitLine(line);
    } else {
        readByteLine();
        decodeBytes(line);
    }
    // Counts physical lines; LineTooLong uses this count to number the line being read.
    ++m_lines;
    return true;
}

bool TTextLineReader::readByteLine()
{
    m_bytes.clear();
    for (;;) {
        if (m_pos == m_len && !fill()) return true;  // last line without a break
        const char* p = m_buf + m_pos;
        const char* e = m_buf + m_len;
        const char* q = p;
        while (q < e && (static_cast<unsigned char>(*q) > '\r' || (*q != '\r' && *q != '\n'))) ++q;
        m_bytes.append(p, size_t(q - p));
        // Checked after each chunk is appended, so the limit can be passed by up to one buffer
        // before the error is raised.
        if (qsizetype(m_bytes.size()) > MaxLineBytes) LineTooLong();
        if (q == e) {
            m_pos = m_len;
            continue;
        }
        const char brk = *q;
        m_pos = int(q - m_buf) + 1;
        // CR LF and LF CR are one break each.
        const char partner = brk == '\r' ? '\n' : '\r';
        // A break at the last byte of the buffer needs a refill to see whether its partner
        // follows. fill puts the next bytes at position 0, so the test below still works.
        if (m_pos == m_len) fill();
        if (m_pos < m_len && m_buf[m_pos] == partner) ++m_pos;
        return true;
    }
}

// A line ends at CR LF, at U+2028 or at end of input. A CR followed by anything else, and a lone
// LF, stay in the text.
bool TTextLineReader::readUnitLine(QString& line)
{
    line.resize(0);
    for (;;) {
        long u = readUnit();
        if (u < 0) return true;
        if (u == 0x2028) return true;
        // line.size() counts UTF-16 units of two bytes each, so this is the same byte bound as for
        // byte-mode lines.
        if (line.size() * 2 > MaxLineBytes) LineTooLong();
        if (u == 0x0D) {
            const long next = readUnit();
            if (next == 0x0A) return true;
            m_pending = next;  // CR alone is text
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D 0xDE00.
        if (m_mode == Mode::Utf32 && u > 0xFFFF) {
            if (u <= 0x10FFFF) {
                line.append(QChar(char16_t(0xD800 + ((u - 0x10000) >> 10))));
                line.append(QChar(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF))));
            } else {
                line.append(QChar(kReplacement));
            }
        } else {
            line.append(QChar(char16_t(u)));
        }
    }
}

void TTextLineReader::decodeBytes(QString& line)
{
    const qsizetype n = qsizetype(m_bytes.size());
    switch (m_mode) {
    case Mode::Utf8:
        m_invalid += vaccoraDecodeUtf8Line(m_bytes.data(), n, line);
        return;
    // Each byte maps to exactly one unit, so the line is as long as its byte count. Bytes the
    // table marked invalid become U+FFFD but are not added to m_invalid.
    case Mode::Table: {
        line.resize(n);
        char16_t* d = reinterpret_cast<char16_t*>(line.data());
        const unsigned char* s = reinterpret_cast<const unsigned char*>(m_bytes.data());
        for (qsizetype i = 0; i < n; ++i) d[i] = m_table[s[i]];
        return;
    }
    case Mode::Iconv:
        decodeIconv(line);
        return;
    // UTF-16 and UTF-32 lines never reach this point, because ReadLine sends them to readUnitLine.
    default:
        line.resize(0);
        return;
    }
}

// The converter is reset first, so no shift state carries over from the previous line. The output
// starts at the byte count plus four units and grows as needed.
void TTextLineReader::decodeIconv(QString& line)
{
    iconv_t cd = asIconv(m_iconv);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const qsizetype n = qsizetype(m_bytes.size());
    line.resize(n + 4);
    char* in = m_bytes.data();
    size_t inLeft = size_t(n);
    qsizetype produced = 0;
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(line.data() + produced);
        size_t outLeft = size_t(line.size() - produced) * 2;
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        // outLeft counts the free bytes after the write position, so the units produced equal the
        // line's size less outLeft/2.
        produced = line.size() - qsizetype(outLeft / 2);
        if (r != size_t(-1)) break;
        // When out of room the string grows, for example from 14 to 36 units, and conversion
        // continues from where iconv stopped.
        if (errno == E2BIG) {
            line.resize(line.size() * 2 + 8);
        } else if (errno == EILSEQ) {
            if (produced >= line.size()) line.resize(line.size() * 2 + 8);
            line[produced++] = QChar(kReplacement);
            ++in;
            --inLeft;
        } else {
            break;  // a character cut short by the end of the line is dropped
        }
    }
    line.resize(produced);
}
