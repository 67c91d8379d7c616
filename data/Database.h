// Thin layer over the Firebird 3 client API (OO interface): one connection,
// its transaction, buffered queries and the table dataset the import writes
// through. Every statement is prepared and run in SQL dialect 1.
//
// Values travel as QVariant: an invalid (default-constructed) QVariant is
// SQL NULL; integers come back as int (SMALLINT, INTEGER) or qlonglong,
// floats as double, texts as QString, dates (dialect-1 DATE is a timestamp)
// as QDateTime in local-free "wall clock" form (Qt::LocalTime without any
// conversion applied).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IMessageMetadata;
class FbException;
}  // namespace Firebird

// Raised for every failure of the client library or of a dataset operation;
// the message is the server's text.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& msg, int sqlCode = 0) : std::runtime_error(msg), SqlCode(sqlCode) { }
    explicit EDatabaseError(const QString& msg, int sqlCode = 0)
        : std::runtime_error(msg.toStdString()), SqlCode(sqlCode)
    {
    }
    int SqlCode;
    long GdsCode = 0;  // first error code of the status vector (isc_...)
    std::vector<long> Codes;  // every error code of the status vector
    // a lock conflict, deadlock or update conflict with another transaction
    bool IsConflict() const;
    bool Has(long gdsCode) const;
};

enum class TFieldType {
    ftUnknown,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftString,
    ftDateTime,
    ftDate,
    ftTime,
    ftBlob,
    ftBoolean
};

struct TFieldDef {
    QString Name;  // as the server reports it (upper case unless quoted)
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters for texts
    bool Required = false;
};

class TIBTransaction;
class TIBTable;

// Credentials for new connections: "user_name=..." and, when one is known,
// "password=...". The user is VACCORA_USER (default sysdba), the password
// VACCORA_PASSWORD; vaccoraSetCredentials (the command line's --user and
// --password) overrides them. No password is built in.
QStringList vaccoraCredentials();
void vaccoraSetCredentials(const QString& user, const QString& password);

// Connection. DatabaseName: a file path opens the database with the
// embedded engine; "host[/port]:path" goes to a Firebird server.
class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase();  // closes (and so commits)
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    QString DatabaseName = QStringLiteral("PROTOCOL_DATABASE.GDB");
    // user_name and password: vaccoraCredentials() (a server database needs
    // the password; the embedded engine takes the user name only)
    QStringList Params = vaccoraCredentials();
    int SQLDialect = 1;
    bool LoginPrompt = false;
    // CreateDatabase: false creates the file with asynchronous writes (quick
    // schema set-up); Open with SetForcedWrites switches them on for good.
    bool ForcedWrites = true;
    bool SetForcedWrites = false;
    // Connect without running the database's connect and transaction
    // triggers (the owner or SYSDBA only): for changing what they use.
    bool NoDatabaseTriggers = false;

    void Open();  // connect
    void Close();  // commits every active transaction of this connection, then detaches
    bool Connected() const { return m_att != nullptr; }

    // Creates a new, empty dialect-1 database file (or server database) and
    // leaves this object connected to it.
    void CreateDatabase();

    Firebird::IAttachment* Handle() const { return m_att; }
    // The database is reached through a server ("host[/port]:path"), where
    // every statement costs a network round trip.
    bool IsRemote() const;
    // A server on this machine (127.0.0.1 or localhost): the wire to it is
    // not encrypted, as no one else can read it.
    bool IsLoopback() const;

    // Runs one statement without result rows (DDL, DML) in the transaction.
    void ExecSQL(TIBTransaction& tr, const QString& sql);

private:
    friend class TIBTransaction;
    std::vector<TIBTransaction*> m_transactions;
    Firebird::IAttachment* m_att = nullptr;
    std::string dpb_user() const;
    std::string dpb_password() const;
    [[noreturn]] void rethrowLogin(const Firebird::FbException& e) const;
};

// How a transaction sees others' work.
//  ReadCommitted: every statement sees what others have committed when it
//                 runs; for writers (no update conflicts with rows others
//                 changed and committed).
//  Snapshot:      one consistent view of the committed data from its start;
//                 for readers of the statistics (the views of one query
//                 agree with each other).
enum class TTransactionKind { ReadCommitted, Snapshot };

// A transaction: by default read committed, read-write, waiting on locks.
// A statement, a buffered query or a commit that the lock manager breaks off
// (a deadlock it resolved by failing this side, or a page lock it gave up on
// under load) runs again a few times before the error reaches the caller;
// not in a transaction that does not wait, nor for an update conflict in a
// snapshot, nor once the transaction has spent two minutes on it since its
// last commit or rollback.
class TIBTransaction {
public:
    TTransactionKind Kind = TTransactionKind::ReadCommitted;
    bool ReadOnly = false;  // no writes (works on a file the user may only read)
    bool Wait = true;  // false: a lock conflict fails at once
    // Run before every commit (retaining too), and after every commit or
    // rollback; owners of work kept on the client side use them.
    std::function<void()> BeforeCommit;
    std::function<void(bool committed)> AfterEnd;
    // time spent running broken-off work again since the last commit or
    // rollback (retrying stops at a bound)
    long long RetryMs = 0;

    explicit TIBTransaction(TIBDatabase& db);
    ~TIBTransaction();  // commits when still active
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    void StartTransaction();
    void Commit();
    void CommitRetaining();  // commits; the transaction and open datasets stay usable
    void Rollback();
    void RollbackRetaining();  // undoes the work since the last commit; the transaction stays usable
    bool InTransaction() const { return m_tra != nullptr; }

    TIBDatabase& Database() { return m_db; }
    Firebird::ITransaction* Handle();  // throws when not active

private:
    friend class TIBDatabase;
    friend class TIBTable;
    void sendQueuedRows();
    void dropQueuedRows();
    TIBDatabase& m_db;
    Firebird::ITransaction* m_tra = nullptr;
    std::vector<TIBTable*> m_tables;  // tables whose queued inserts go out before a commit
};

// A prepared statement with typed parameters and result buffer; the engine
// of the query and table datasets, usable directly for fast paths.
class TIBStatement {
public:
    // Text parameters take any text up to 256 bytes or their declared
    // length, whichever is longer (the server converts); with exactTexts they
    // take their declared length only (a smaller message).
    TIBStatement(TIBTransaction& tr, const QString& sql, bool exactTexts = false);
    ~TIBStatement();
    TIBStatement(const TIBStatement&) = delete;
    TIBStatement& operator=(const TIBStatement&) = delete;

    int ParamCount() const;
    void SetParam(int i, const QVariant& v);  // converts to the parameter's type; throws EDatabaseError
    void SetParamNull(int i);
    void SetParamInt(int i, long long v);
    void SetParamDouble(int i, double v);
    void SetParamText(int i, const QString& v);
    void SetParamDateTime(int i, const QDateTime& v);
    void ClearParams();  // all NULL

    void Execute();  // runs a statement without cursor (or singleton select)
    void OpenCursor();  // runs a select
    bool Fetch();  // next row of the cursor; false at the end (cursor closed)
    void CloseCursor();

    int ColumnCount() const;
    QString ColumnName(int i) const;  // alias as the server reports it
    TFieldType ColumnType(int i) const;
    QVariant Column(int i) const;  // value of the fetched row
    long long RowsAffected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Buffered query: statement text as a list of lines, joined by line breaks;
// a trailing semicolon is stripped before preparing. Open runs the statement
// and buffers every row.
class TIBQuery {
public:
    TIBQuery(TIBDatabase& db, TIBTransaction& tr) : m_db(db), m_tr(tr) { }
    QStringList SQL;

    void Open();
    void Close();
    bool Active() const { return m_active; }

    // navigation over the buffered rows
    void First() { m_pos = 0; }
    void Next()
    {
        if (m_pos < (int)m_rows.size()) ++m_pos;
    }
    bool Eof() const { return m_pos >= (int)m_rows.size(); }
    int RecNo() const { return m_pos; }
    int RecordCount() const { return (int)m_rows.size(); }

    int FieldCount() const { return (int)m_names.size(); }
    const QStringList& FieldNames() const { return m_names; }
    int FieldIndex(const QString& name) const;  // case-insensitive, -1 if absent
    QVariant Value(int field) const;  // current row; throws when closed/eof
    QVariant FieldByName(const QString& name) const;  // throws when the field is unknown
    const std::vector<QVariant>& Row(int i) const { return m_rows.at(i); }

    QString StatementText() const;  // lines joined by '\n'

private:
    TIBDatabase& m_db;
    TIBTransaction& m_tr;
    bool m_active = false;
    QStringList m_names;
    std::vector<std::vector<QVariant>> m_rows;
    int m_pos = 0;
};

enum class TDataSetState { dsInactive, dsBrowse, dsInsert, dsEdit };

// Table dataset (IBTable1 on KU). New rows start all NULL; Post runs one
// prepared INSERT (all columns) or UPDATE (by record key). The current row is
// the row last posted or located.
//
// With BatchRows > 1 a posted insert is queued instead and the queue goes out
// as one statement of BatchRows inserts (through a server one round trip for
// the lot); a full block is sent on a thread of its own while the caller fills
// the next (the connection is then used by that thread alone: every other
// operation of the table and of its transaction waits for the block first). A queued row has no record key. The queue
// is sent when it is full, before every other operation of the table (locate, edit, delete, close), by SendQueuedRows,
// and before every commit of the transaction; a rollback drops it. When a block fails, its rows are sent again one by
// one, so that the rows that fail are known exactly: each goes to OnQueuedRowFailed with the tag it was posted with
// (and the server's message); without that handler rows are not queued. AfterInsert is called for a queued row once it
// is in the table.
class TIBTable {
public:
    TIBTable(TIBDatabase& db, TIBTransaction& tr);
    ~TIBTable();
    QString TableName = QStringLiteral("KU");

    void Open();  // reads the field definitions
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    TDataSetState State() const { return m_state; }

    const std::vector<TFieldDef>& FieldDefs() const { return m_fields; }
    int FieldIndex(const QString& name) const;  // case-insensitive, -1 if absent

    void Insert();  // new row at the current position
    void Append();  // new row at the end (same thing for a server table)
    void Edit();  // edit the current row (after Locate)
    void Post();  // writes the row; throws EDatabaseError and stays in insert/edit
    void Cancel();
    void Delete();  // deletes the current row
    // applies a pending insert or edit (post) and sends the queued rows
    void ApplyPending()
    {
        if (m_state == TDataSetState::dsInsert || m_state == TDataSetState::dsEdit) Post();
        SendQueuedRows();
    }

    // Field access on the row being edited/inserted (or the current row).
    // SetField converts to the column type and throws EDatabaseError when the
    // value does not convert.
    void SetField(int index, const QVariant& value);
    void SetField(const QString& name, const QVariant& value);
    QVariant Field(int index) const;
    QVariant Field(const QString& name) const;

    // Finds the first row whose key fields equal the values (texts compared
    // ignoring case); makes it current. Returns false when none matches.
    bool Locate(const QStringList& keyFields, const QVariantList& values, bool caseInsensitive = true);

    long long PostedCount() const { return m_posted; }
    TIBTransaction& Transaction() const { return m_tr; }

    int BatchRows = 0;
    long long PostTag = 0;  // given to the rows posted next (the import's line number)
    std::function<void(long long tag, const QString& message)> OnQueuedRowFailed;
    void SendQueuedRows();
    void DropQueuedRows();  // forgets the queued rows (they were never sent)
    int QueuedRows() const { return int(m_queueTags.size()); }

    // Called before a new row is inserted, and with the row once it is.
    std::function<void()> BeforeInsert;
    std::function<void(const std::vector<QVariant>& row)> AfterInsert;

private:
    int requireField(const QString& name) const;
    QVariant convert(int index, const QVariant& v) const;
    void prepareInsert();
    TIBStatement& blockInsert(int rows);
    // rows of `rows` from `first` whose insert the database refused, with its message
    using TRefused = std::vector<std::pair<size_t, QString>>;
    TRefused sendBlock(const std::vector<std::vector<QVariant>>& queue, size_t first, int rows);
    void settle(const std::vector<std::vector<QVariant>>& queue, const std::vector<long long>& tags, size_t first,
                int rows, const TRefused& refused);
    void finishInFlight();
    TIBDatabase& m_db;
    TIBTransaction& m_tr;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<TFieldDef> m_fields;
    std::vector<QVariant> m_row;  // row being edited / current row
    QByteArray m_dbKey;  // record key of the current row (empty: none)
    std::unique_ptr<TIBStatement> m_insert, m_update, m_delete;
    std::map<QString, std::unique_ptr<TIBStatement>> m_locators;
    std::map<int, std::unique_ptr<TIBStatement>> m_blocks;  // one prepared block per size
    std::vector<std::vector<QVariant>> m_queue;  // queued rows (capacity kept)
    std::vector<long long> m_queueTags;
    // a full block on its way on a thread of its own while the next fills
    std::vector<std::vector<QVariant>> m_flight;
    std::vector<long long> m_flightTags;
    std::future<TRefused> m_inFlight;
    long long m_posted = 0;
};

// Points the embedded engine at the program's private configuration folder
// (SuperClassic server mode) unless FIREBIRD is already set. Called before
// the client library is first used.
void vaccoraPrepareFirebirdEnvironment();
