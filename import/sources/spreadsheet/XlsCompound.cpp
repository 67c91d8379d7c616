/*
 * Opens a compound document held in memory, such as an .xls file, and copies named streams out of
 * it. The constructor checks the header and builds the sector allocation table (FAT) from the
 * header and the DIFAT chain. It then reads the directory and loads the mini FAT and the mini
 * stream held by the root entry; readChain, readMiniChain and rootChildren all depend on these.
 * readRootStream walks the root's children in order and copies the first stream with the requested
 * name from either the regular or the mini sectors. Every failure, from a bad signature to a
 * looping chain, throws ExlsError through damaged().
 */
#include "import/sources/spreadsheet/XlsCompound.h"

#include "import/sources/spreadsheet/XlsErrors.h"
#include "import/sources/spreadsheet/XlsMessages.h"

#include <algorithm>
#include <cstring>

namespace {

// readChain stops only on kEndOfChain. kMaxRegular is the bound below which the DIFAT loop and the
// mini FAT start are taken as real sector ids.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian readers; the caller must make sure that 2 or 4 bytes are in range.
inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

bool xlsIsCompoundFile(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, kSignature, 8) == 0; }

void TxlsCompoundFile::damaged() const
{
    throw ExlsError(ImportFmt(SxlsCompoundDamaged, {QString::fromStdString(m_fileName)}));
}

TxlsCompoundFile::TxlsCompoundFile(const uint8_t* data, size_t size, const std::string& fileName)
    : m_data(data), m_size(size), m_fileName(fileName)
{
    // Anything shorter than one 512-byte header sector is rejected before any header field is
    // read.
    if (size < 512 || !xlsIsCompoundFile(data, size)) damaged();
    const uint8_t* h = data;
    const uint16_t shift = u16(h + 30);
    const uint16_t miniShift = u16(h + 32);
    // Only shifts 9 and 12 are accepted, giving 512- or 4096-byte sectors. The mini shift must be
    // 6, which matches the 64-byte mini sectors used by readMiniChain.
    if ((shift != 9 && shift != 12) || miniShift != 6) damaged();
    m_sectorSize = 1u << shift;
    m_miniCutoff = u32(h + 56);
    // Sector 0 starts right after the header sector, so the count covers the bytes past it and
    // rounds a trailing partial sector up. Example: 5220 bytes with 512-byte sectors leave 4708
    // bytes, which is 9 full sectors plus 100 bytes, so the count is 10.
    const uint64_t body = m_size > m_sectorSize ? m_size - m_sectorSize : 0;
    m_sectorCount = uint32_t(body / m_sectorSize + (body % m_sectorSize ? 1 : 0));
    const uint32_t perSector = m_sectorSize / 4;

    // Sector id lies at (id + 1) * sector size. It is copied into a zero-filled buffer, so a short
    // last sector reads as zero-padded.
    auto readSector = [&](uint32_t id, std::vector<uint8_t>& buf) {
        buf.assign(m_sectorSize, 0);
        const uint64_t off = uint64_t(id + 1) * m_sectorSize;
        if (id >= m_sectorCount || off >= m_size) damaged();
        const uint64_t n = std::min<uint64_t>(m_sectorSize, m_size - off);
        std::memcpy(buf.data(), m_data + off, n);
    };

    // FAT sector ids: 109 in the header, the rest in the DIFAT chain.
    const uint32_t fatSectors = u32(h + 44);
    // An impossible FAT sector count is rejected before any ids are gathered, which bounds the
    // loops below.
    if (fatSectors > m_sectorCount + 1) damaged();
    std::vector<uint32_t> fatIds;
    for (uint32_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i) fatIds.push_back(u32(h + 76 + 4 * i));
    uint32_t difat = u32(h + 68);
    std::vector<uint8_t> buf;
    uint32_t guard = 0;
    // Each DIFAT sector holds perSector - 1 FAT ids, and its last dword links to the next DIFAT
    // sector. The guard counts the sectors visited, so a looping chain fails once it passes the
    // sector count.
    while (fatIds.size() < fatSectors && difat < kMaxRegular) {
        if (++guard > m_sectorCount) damaged();
        readSector(difat, buf);
        for (uint32_t i = 0; i + 1 < perSector && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(u32(buf.data() + 4 * i));
        difat = u32(buf.data() + 4 * (perSector - 1));
    }
    // The DIFAT chain ended before it supplied every FAT sector that the header names.
    if (fatIds.size() < fatSectors) damaged();
    m_fat.reserve(size_t(fatSectors) * perSector);
    for (uint32_t id : fatIds) {
        readSector(id, buf);
        for (uint32_t i = 0; i < perSector; ++i) m_fat.push_back(u32(buf.data() + 4 * i));
    }

    // Directory.
    std::vector<uint8_t> dir;
    // The directory's length is not stored, so UINT64_MAX asks readChain for the whole chain up to
    // its end marker.
    readChain(u32(h + 48), UINT64_MAX, dir);
    const bool v4 = shift == 12;
    // Each directory entry is 128 bytes. Its UTF-16 name has a byte length capped at 64 and stops
    // at the first NUL unit.
    for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
        const uint8_t* e = dir.data() + off;
        Entry entry;
        uint16_t nameBytes = u16(e + 64);
        if (nameBytes > 64) nameBytes = 64;
        for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = char16_t(u16(e + i));
            if (c == 0) break;
            entry.name.push_back(c);
        }
        entry.type = e[66];
        entry.left = u32(e + 68);
        entry.right = u32(e + 72);
        entry.child = u32(e + 76);
        entry.start = u32(e + 116);
        entry.size = u32(e + 120);
        // With 4096-byte sectors the stream size also has a high dword; with 512-byte sectors only
        // the low dword counts.
        if (v4) entry.size |= uint64_t(u32(e + 124)) << 32;
        m_entries.push_back(std::move(entry));
    }
    // Entry 0 is the root and must be of type 5. Its child link feeds rootChildren, and its start
    // and size locate the mini stream.
    if (m_entries.empty() || m_entries[0].type != 5) damaged();

    // Mini FAT and mini stream (held by the root entry).
    std::vector<uint8_t> miniFatBytes;
    const uint32_t miniFatStart = u32(h + 60);
    // The mini FAT is read for exactly its sector count times the sector size. Without a mini FAT,
    // m_miniFat stays empty and every mini-chain read fails.
    if (miniFatStart < kMaxRegular) readChain(miniFatStart, uint64_t(u32(h + 64)) * m_sectorSize, miniFatBytes);
    for (size_t off = 0; off + 4 <= miniFatBytes.size(); off += 4) m_miniFat.push_back(u32(miniFatBytes.data() + off));
    if (m_entries[0].start < kMaxRegular && m_entries[0].size > 0)
        readChain(m_entries[0].start, m_entries[0].size, m_miniStream);
}

// Follows m_fat from start, appending whole sectors until kEndOfChain or until size bytes are
// gathered, then trims to size. UINT64_MAX means the whole chain. Each id must lie below both the
// sector count and the FAT size, and the steps are capped at the sector count, so a cyclic FAT
// throws instead of looping. A chain that is too short also throws.
void TxlsCompoundFile::readChain(uint32_t start, uint64_t size, std::vector<uint8_t>& out) const
{
    out.clear();
    if (size != UINT64_MAX && size > m_size) damaged();
    if (size != UINT64_MAX) out.reserve(size + m_sectorSize);
    uint32_t id = start;
    uint64_t steps = 0;
    while (id != kEndOfChain && (size == UINT64_MAX || out.size() < size)) {
        if (id >= m_sectorCount || id >= m_fat.size() || ++steps > m_sectorCount) damaged();
        const uint64_t off = uint64_t(id + 1) * m_sectorSize;
        const uint64_t avail = off < m_size ? std::min<uint64_t>(m_sectorSize, m_size - off) : 0;
        const size_t old = out.size();
        out.resize(old + m_sectorSize, 0);
        if (avail) std::memcpy(out.data() + old, m_data + off, avail);
        id = m_fat[id];
    }
    if (size != UINT64_MAX) {
        if (out.size() < size) damaged();
        out.resize(size);
    }
}

// Works like readChain, but over 64-byte mini sectors in m_miniStream linked through m_miniFat.
// Size 0 returns an empty buffer without touching the mini FAT, and the last mini sector is copied
// only up to size.
void TxlsCompoundFile::readMiniChain(uint32_t start, uint64_t size, std::vector<uint8_t>& out) const
{
    out.clear();
    out.reserve(size);
    uint32_t id = start;
    uint64_t steps = 0;
    while (out.size() < size) {
        if (id >= m_miniFat.size() || ++steps > m_miniFat.size()) damaged();
        const uint64_t off = uint64_t(id) * 64;
        if (off + 64 > m_miniStream.size()) damaged();
        const uint64_t n = std::min<uint64_t>(64, size - out.size());
        out.insert(out.end(), m_miniStream.begin() + off, m_miniStream.begin() + off + n);
        id = m_miniFat[id];
    }
}

std::vector<uint32_t> TxlsCompoundFile::rootChildren() const
{
    // In-order walk of the red-black sibling tree below the root, iterative
    // and guarded against cycles.
    std::vector<uint32_t> order, stack;
    std::vector<bool> seen(m_entries.size(), false);
    uint32_t cur = m_entries[0].child;
    // An id at or past the entry count, such as a no-sibling marker, ends a branch. Only the
    // sibling tree under the root's child is walked; the children of storages are not.
    while (cur < m_entries.size() || !stack.empty()) {
        while (cur < m_entries.size()) {
            // Reaching an entry twice means the left or right links form a cycle.
            if (seen[cur]) damaged();
            seen[cur] = true;
            stack.push_back(cur);
            cur = m_entries[cur].left;
        }
        cur = stack.back();
        stack.pop_back();
        order.push_back(cur);
        cur = m_entries[cur].right;
    }
    return order;
}

std::vector<std::u16string> TxlsCompoundFile::rootElementNames() const
{
    std::vector<std::u16string> names;
    for (uint32_t i : rootChildren()) names.push_back(m_entries[i].name);
    return names;
}

// Takes the first entry in walk order whose name matches exactly; the match is case-sensitive. A
// matching entry of a type other than 2 yields false without reading. A size below m_miniCutoff is
// read from the mini stream, and a larger one from regular sectors.
bool TxlsCompoundFile::readRootStream(const std::u16string& name, std::vector<uint8_t>& out) const
{
    for (uint32_t i : rootChildren()) {
        const Entry& e = m_entries[i];
        if (e.name != name) continue;
        if (e.type != 2) return false;
        if (e.size < m_miniCutoff)
            readMiniChain(e.start, e.size, out);
        else
            readChain(e.start, e.size, out);
        return true;
    }
    return false;
}
