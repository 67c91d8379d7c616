// Read access to the parts of a zip archive (the container of XLSX, ODS,
// DOCX and ODT documents), straight from the archive without unpacking.
//
// Parts are found by their path inside the archive without regard to letter
// case, with "/" and "\" alike. Every part is inflated as a stream: each
// read is checked against the entry's sizes, an entry that ends early or
// whose CRC does not match raises an error naming it, and an entry that
// would inflate past 4 GiB or more than 1,000 times its compressed size is
// refused before it is inflated.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TZipArchive;

// One part being inflated. Only one part of an archive is open at a time:
// opening another one ends this one.
class TZipEntryStream {
public:
    ~TZipEntryStream();
    TZipEntryStream(const TZipEntryStream&) = delete;
    TZipEntryStream& operator=(const TZipEntryStream&) = delete;

    // Up to n bytes into buf; 0 at the end of the part, after its length and
    // CRC were checked. Raises EZipDocError for a damaged part.
    qint64 read(char* buf, qint64 n);
    // The rest of the part (at most limit bytes, else the part is refused).
    QByteArray readAll(qint64 limit);
    const QString& name() const { return m_name; }
    uint64_t size() const { return m_size; }

private:
    friend class TZipArchive;
    TZipEntryStream(TZipArchive* archive, QString name, uint64_t size, uint64_t serial);
    void close(bool checkCrc);

    TZipArchive* m_archive;
    QString m_name;
    uint64_t m_size;
    uint64_t m_done = 0;
    uint64_t m_serial;
    bool m_open = true;
};

class TZipArchive {
public:
    // Limits of one entry (the zip-bomb guard).
    static constexpr uint64_t MaxEntrySize = uint64_t(4) << 30;
    static constexpr uint64_t MaxRatio = 1000;
    // Entries below this size are not held to the ratio (tiny parts of
    // repeated markup legitimately compress very well).
    static constexpr uint64_t RatioFreeSize = uint64_t(1) << 20;

    // The archive in a file. A file that is not a zip archive gives an
    // archive without parts; a file that starts as a zip archive but whose
    // directory cannot be read raises "The archive %s is damaged".
    static std::unique_ptr<TZipArchive> openFile(const QString& fileName);
    // The archive held in memory (tests, fuzzing); displayName names it in messages.
    static std::unique_ptr<TZipArchive> openBytes(const QByteArray& bytes, const QString& displayName);
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    bool isEmpty() const { return m_entries.empty(); }
    bool contains(const QString& part) const;
    // Stored names of the parts in archive order.
    QStringList partNames() const;
    // Opens a part for streaming; null when the archive has no such part.
    std::unique_ptr<TZipEntryStream> openPart(const QString& part);
    // A whole small part; false when absent. Parts above limit are refused.
    bool readPart(const QString& part, QByteArray& out, qint64 limit = qint64(64) << 20);

    // Lower case, "\" as "/", no leading "/".
    static QString partKey(const QString& name);
    // The part a relationship's target names: relative to folder (such as
    // "xl/"), or from the archive's root when it starts with "/"; "." and
    // ".." segments resolved, "\" read as "/".
    static QString resolvePath(const QString& folder, const QString& target);

    struct Memory;  // bytes behind an archive held in memory

private:
    friend class TZipEntryStream;
    struct Entry;
    TZipArchive() = default;
    void readDirectory();

    void* m_zip = nullptr;  // unzFile
    QString m_displayName;
    std::unique_ptr<Memory> m_memory;
    std::vector<Entry> m_entries;
    QHash<QString, size_t> m_index;
    uint64_t m_openSerial = 0;  // serial of the open entry stream, 0 = none
    uint64_t m_nextSerial = 1;
};
