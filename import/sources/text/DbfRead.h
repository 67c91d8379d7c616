// Sequential reader of dBASE-family tables (.dbf) with their memo files
// (.dbt for dBASE III, .fpt for FoxPro and Visual FoxPro).
//
// The table is read front to back through one buffer: NextRecord() moves to
// the next whole record and the field accessors read from it. Text is
// decoded into Unicode with the code page given to SetCodePage.
#pragma once

#include "import/common/ImportEncoding.h"
#include "import/sources/text/DocMessages.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

// One field descriptor of the table header.
struct TDescriptor {
    QByteArray RawName;  // bytes 0..10 up to the first NUL
    char Type = 0;  // upper case
    int Offset = 0;  // within the record, behind the deletion byte (1-based)
    int Length = 0;
    int Decimals = 0;
    QString Name() const;  // trimmed, upper case
};

class TDBFRead {
public:
    enum TMemoKind { mkNone, mkDbt, mkFpt };
    // Error numbers of a failed open.
    enum : int { errEmpty = 100, errOpen = 104, errRead = 106, errInvalid = 109 };

    // Opens and parses the table; throws EDocReadError with the number and
    // text of the failure. `fileName` goes through TableFileName first.
    explicit TDBFRead(const QString& fileName);
    ~TDBFRead();
    TDBFRead(const TDBFRead&) = delete;
    TDBFRead& operator=(const TDBFRead&) = delete;

    // The table file a name stands for: a name ending in .dbf (any case) is
    // used as it is, another extension is replaced by .DBF, a name without
    // one gets .DBF. An existing file of that name in another letter case is
    // taken.
    static QString TableFileName(const QString& fileName);

    int FieldCount() const { return int(m_fields.size()); }
    QString FieldName(int i) const;
    char FieldType(int i) const;
    int FieldLength(int i) const;
    const std::vector<TDescriptor>& Fields() const { return m_fields; }

    quint8 Version() const { return m_version; }
    bool VisualFoxPro() const { return m_version == 0x30 || m_version == 0x31 || m_version == 0x32; }
    quint32 RecordCount() const { return m_recordCount; }
    TMemoKind MemoKind() const { return m_memoKind; }
    QString MemoFileName() const { return m_memoName; }

    // Record counter: 1 before the first record, the number of the current
    // record plus 1 after NextRecord.
    qint64 RecordCounter() const { return m_counter; }
    bool Eof() const { return m_counter > qint64(m_recordCount) || m_truncated; }
    // True when the file ended before the record count of the header; the
    // records before are delivered, Eof() is then true.
    bool Truncated() const { return m_truncated; }

    // Moves to the next record; false at the end (or at a truncated table).
    bool NextRecord();
    bool Deleted() const { return m_deleted; }

    // Code page of the table's text: 0 takes the bytes as Latin-1, 65001 is
    // UTF-8; anything else decodes through that Windows code page.
    void SetCodePage(int codePage);

    // The field's bytes of the current record, as stored.
    QByteArrayView FieldBytes(int i) const;
    // The field's value as text: C, N, F, L, D and other types their bytes
    // decoded (blanks kept); M the memo text ("(Picture)", "Error!!!");
    // Visual FoxPro I, Y, B as numbers with a full stop; T as
    // yyyy-MM-ddTHH:mm:ss.zzz (empty for an empty value).
    QString FieldText(int i);
    // Returns the number of broken UTF-8 sequences replaced by U+FFFD (a
    // UTF-8 table only).
    qsizetype FieldTextInto(int i, QString& out);

    // A D field as a date: false when the field is blank (no date); the
    // date is invalid when its digits give no valid date.
    static bool ParseDate(QByteArrayView bytes, QDate& date);
    // A Visual FoxPro T field: null when the field is zero.
    static QDateTime ParseDateTime(QByteArrayView bytes);

private:
    void fail(int code, int messageId);
    void openMemo(const QString& givenName);
    bool fillBuffer(qint64 need);
    bool readMemo(quint32 block, QByteArray& out, bool& picture);
    quint32 memoBlock(QByteArrayView field) const;

    QFile m_file;
    QString m_fileName;
    quint8 m_version = 0;
    quint32 m_recordCount = 0;
    quint16 m_headerLength = 0;
    qint64 m_recordLength = 0;
    std::vector<TDescriptor> m_fields;

    qint64 m_counter = 1;
    bool m_deleted = false;
    bool m_truncated = false;

    std::vector<char> m_buf;  // read buffer: several records
    qint64 m_bufPos = 0;  // start of the current record in m_buf
    qint64 m_bufEnd = 0;
    bool m_fileEnded = false;
    const char* m_record = nullptr;

    std::unique_ptr<TCodePageDecoder> m_decoder;

    TMemoKind m_memoKind = mkNone;
    QString m_memoName;
    QFile m_memo;
    qint64 m_memoSize = 0;
    quint32 m_fptBlockSize = 0;
};
