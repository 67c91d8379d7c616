/*
 * Wraps Firebird's client interfaces in dataset-like classes: a connection, transactions
 * registered with that connection, prepared statements with typed parameter and column buffers, a
 * query that loads its whole result into memory, and a table that inserts, updates, deletes and
 * locates rows by db key. Each Firebird failure becomes an EDatabaseError that carries its SQL
 * code and every GDS code. withRetries runs work again after lock conflicts and deadlocks in
 * waiting transactions. A statement is prepared and run within an active transaction of an open
 * connection. A table can queue inserts and send them as execute-block batches, one batch possibly
 * running on another thread, and its transaction sends or drops those queues before it commits or
 * rolls back.
 */
#include "data/Database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using namespace Firebird;

namespace {

IMaster* master()
{
    // Initialised once, on first use. The Firebird environment is prepared before the library's
    // master interface is fetched, so the library reads the configuration chosen there.
    static IMaster* m = [] {
        vaccoraPrepareFirebirdEnvironment();
        return fb_get_master_interface();
    }();
    return m;
}

IUtil* util() { return master()->getUtilInterface(); }

// Status wrapper that owns its status object.
class Status : public ThrowStatusWrapper {
public:
    // ThrowStatusWrapper turns an error left in the status into an FbException; the status object
    // is disposed together with the wrapper.
    Status() : ThrowStatusWrapper(master()->getStatus()) { }
    ~Status() { dispose(); }
};

std::string errorText(const FbException& e)
{
    char buf[2048];
    util()->formatStatus(buf, sizeof buf, e.getStatus());
    return buf;
}

EDatabaseError databaseError(const FbException& e)
{
    // The status vector is a run of tag/value entries ending in isc_arg_end. isc_arg_cstring
    // entries take three slots (tag, length, pointer) and all others two, which is why the stride
    // differs. GdsCode is the first entry's code when that entry is a GDS code; Codes collects
    // every GDS code so that Has() can find those after the first. Example: deadlock followed by
    // update_conflict gives GdsCode isc_deadlock and both codes in Codes.
    const intptr_t* v = e.getStatus()->getErrors();
    EDatabaseError err(errorText(e), v ? isc_sqlcode(v) : 0);
    if (v && v[0] == isc_arg_gds) err.GdsCode = long(v[1]);
    for (const intptr_t* p = v; p && *p != isc_arg_end; p += *p == isc_arg_cstring ? 3 : 2)
        if (*p == isc_arg_gds) err.Codes.push_back(long(p[1]));
    return err;
}

[[noreturn]] void rethrow(const FbException& e) { throw databaseError(e); }

// Whether work that failed with `err` in `tr` may simply run again. With
// several processes on one file the lock manager now and then gives up on a
// lock another connection holds (a page lock when the machine is starved:
// "deadlock" with "page N, page type T lock denied"; or a deadlock it broke
// by failing this statement); Firebird has undone the failed statement (or
// commit trigger), so running it again is safe. An update conflict is final
// in a snapshot (it would meet the same row version again); a transaction
// that does not wait asked to fail at once.
bool mayRunAgain(const EDatabaseError& err, const TIBTransaction& tr)
{
    // Traced cases: a non-waiting transaction never retries. A waiting snapshot retries a deadlock
    // or lock conflict unless isc_update_conflict appears anywhere among its codes. A
    // read-committed transaction retries any of the three conflict codes.
    if (!tr.Wait || !err.IsConflict()) return false;
    return tr.Kind == TTransactionKind::ReadCommitted || !err.Has(isc_update_conflict);
}

constexpr int kAttempts = 6;
// Retrying stops for a transaction that has spent this long on it since its
// last commit or rollback: on a starved machine the lock manager may break
// the same cycle again and again (one turn per deadlock scan, 10 s), and a
// writer should then report its failures rather than crawl for ever.
constexpr long long kRetryBudgetMs = 120000;

// Runs `work`; when it fails in a way mayRunAgain allows, waits a little
// (twice as long each time, from 50 ms up to a second, with a random share so
// that two victims do not meet again in step: the other side needs the time
// to finish what it was waiting for) and runs it again, up to kAttempts
// times in all.
template <class Work> void withRetries(TIBTransaction& tr, Work&& work)
{
    // The attempt counter starts at 1. RetryMs grows across calls and is reset only when the
    // transaction starts, commits or rolls back, so the 120 s budget is shared by everything the
    // transaction retries.
    for (int attempt = 1;; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        try {
            work();
            return;
        } catch (const FbException& e) {
            EDatabaseError err = databaseError(e);
            // The FbException is converted so callers only ever see EDatabaseError.
            if (attempt >= kAttempts || tr.RetryMs >= kRetryBudgetMs || !mayRunAgain(err, tr)) throw err;
        } catch (const EDatabaseError& err) {
            // Also covers work that throws EDatabaseError itself, such as rethrown Firebird errors
            // or errors from nested calls.
            if (attempt >= kAttempts || tr.RetryMs >= kRetryBudgetMs || !mayRunAgain(err, tr)) throw;
        }
        // One generator per thread, seeded from the thread id, so threads that fail together draw
        // different waits.
        thread_local std::minstd_rand random(unsigned(std::hash<std::thread::id>()(std::this_thread::get_id())));
        // Attempts 1 to 5 wait 50, 100, 200, 400 and 800 ms, each plus 0 to 99 ms; a sixth failure
        // is thrown instead of waited on.
        const int ms = std::min(50 << (attempt - 1), 1000) + int(random() % 100u);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Adds the failed attempt's own duration as well as the wait.
        tr.RetryMs +=
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
}

constexpr int kDateBase = 40587;  // ISC_DATE of 1970-01-01 (days since 1858-11-17)

// Any integer column with a non-zero scale is reported as ftFloat, matching readColumn, which
// returns scaled values as doubles.
TFieldType fieldTypeOf(unsigned sqlType, int scale)
{
    switch (sqlType) {
    case SQL_SHORT:
        return scale ? TFieldType::ftFloat : TFieldType::ftSmallint;
    case SQL_LONG:
        return scale ? TFieldType::ftFloat : TFieldType::ftInteger;
    case SQL_INT64:
        return scale ? TFieldType::ftFloat : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFieldType::ftFloat;
    case SQL_TEXT:
    case SQL_VARYING:
        return TFieldType::ftString;
    case SQL_TIMESTAMP:
        return TFieldType::ftDateTime;
    case SQL_TYPE_DATE:
        return TFieldType::ftDate;
    case SQL_TYPE_TIME:
        return TFieldType::ftTime;
    case SQL_BLOB:
        return TFieldType::ftBlob;
    case SQL_BOOLEAN:
        return TFieldType::ftBoolean;
    default:
        return TFieldType::ftUnknown;
    }
}

QDate iscToDate(ISC_DATE d) { return QDate(1970, 1, 1).addDays(qint64(d) - kDateBase); }
ISC_DATE dateToIsc(const QDate& d) { return ISC_DATE(QDate(1970, 1, 1).daysTo(d) + kDateBase); }
// ISC_TIME counts ten-thousandths of a second from midnight, so division by 10 gives milliseconds.
// Example: 12:00 is 432,000,000 units, which gives 43,200,000 ms; digits below a millisecond are
// lost.
QTime iscToTime(ISC_TIME t) { return QTime(0, 0).addMSecs(int(t / 10)); }
// Example: 12:00 is 43,200,000 ms since midnight, stored as 432,000,000.
ISC_TIME timeToIsc(const QTime& t) { return ISC_TIME(QTime(0, 0).msecsTo(t)) * 10; }

// One message buffer laid out by a metadata object.
struct ColumnDesc {
    // The SQL type with the nullable bit cleared (see describe), so it can be compared directly
    // with the SQL_* constants.
    unsigned type = 0;
    int scale = 0;
    unsigned length = 0;
    // Byte positions of the value and of its 16-bit null indicator inside the message buffer, as
    // laid out by the metadata.
    unsigned offset = 0;
    unsigned nullOffset = 0;
    // Character set id; readColumn and the statement constructor treat 1 as binary bytes.
    unsigned charset = 0;
    QString name;
};

std::vector<ColumnDesc> describe(Status& st, IMessageMetadata* md)
{
    std::vector<ColumnDesc> cols(md->getCount(&st));
    for (unsigned i = 0; i < cols.size(); ++i) {
        ColumnDesc& c = cols[i];
        // Firebird marks a nullable type by setting the lowest bit; clearing it leaves the plain
        // type code.
        c.type = md->getType(&st, i) & ~1u;
        c.scale = md->getScale(&st, i);
        c.length = md->getLength(&st, i);
        c.offset = md->getOffset(&st, i);
        c.nullOffset = md->getNullOffset(&st, i);
        c.charset = md->getCharSet(&st, i);
        c.name = QString::fromUtf8(md->getAlias(&st, i));
    }
    return cols;
}

// A negative scale divides and a positive one multiplies. Example: v=12345 with scale -2 gives
// 123.45.
double scaled(long long v, int scale)
{
    double r = double(v);
    for (int i = 0; i < -scale; ++i) r /= 10.0;
    for (int i = 0; i < scale; ++i) r *= 10.0;
    return r;
}

QVariant readColumn(const ColumnDesc& c, const unsigned char* buf)
{
    // A non-zero null indicator yields an invalid QVariant, so callers test for NULL with
    // isValid() or isNull().
    if (*reinterpret_cast<const short*>(buf + c.nullOffset)) return QVariant();
    const unsigned char* p = buf + c.offset;
    switch (c.type) {
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, p, sizeof v);
        return c.scale ? QVariant(scaled(v, c.scale)) : QVariant(int(v));
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, p, sizeof v);
        return c.scale ? QVariant(scaled(v, c.scale)) : QVariant(int(v));
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, p, sizeof v);
        return c.scale ? QVariant(scaled(v, c.scale)) : QVariant(qlonglong(v));
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(double(v));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(v);
    }
    case SQL_TEXT: {
        if (c.charset == 1) return QVariant(QByteArray(reinterpret_cast<const char*>(p), int(c.length)));  // OCTETS
        // Trailing blanks are removed from fixed-length texts.
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), int(c.length));
        // CHAR columns come padded with blanks
        int n = int(s.size());
        while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
        s.truncate(n);
        return QVariant(s);
    }
    case SQL_VARYING: {
        unsigned short len;
        // A VARYING value begins with a 2-byte length, and the text follows at offset 2.
        std::memcpy(&len, p, sizeof len);
        if (c.charset == 1) return QVariant(QByteArray(reinterpret_cast<const char*>(p + 2), len));
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(p + 2), len));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        return QVariant(QDateTime(iscToDate(ts.timestamp_date), iscToTime(ts.timestamp_time)));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, sizeof d);
        return QVariant(iscToDate(d));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        return QVariant(iscToTime(t));
    }
    case SQL_BOOLEAN:
        return QVariant(bool(*p));
    default:
        return QVariant();
    }
}

bool parseDateTimeText(const QString& text, QDateTime& out)
{
    const QString t = text.trimmed();
    // Formats are tried in order and the first valid parse wins: ISO forms from most to least
    // precise, then day.month.year forms. A text with a date only parses as midnight.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd",
                          "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy"}) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            out = dt;
            return true;
        }
    }
    return false;
}

}  // namespace

void vaccoraPrepareFirebirdEnvironment()
{
    // A FIREBIRD variable that is already set is left untouched. The compiled-in directory is used
    // only when it holds firebird.conf, and setenv with 0 never overwrites.
    if (std::getenv("FIREBIRD")) return;
#ifdef VACCORA_FIREBIRD_DIR
    if (QFileInfo::exists(QStringLiteral(VACCORA_FIREBIRD_DIR "/firebird.conf")))
        setenv("FIREBIRD", VACCORA_FIREBIRD_DIR, 0);
#endif
}

bool EDatabaseError::IsConflict() const
{
    // Only the first GDS code is checked; the other codes matter only through Has().
    return GdsCode == isc_lock_conflict || GdsCode == isc_deadlock || GdsCode == isc_update_conflict;
}

bool EDatabaseError::Has(long gdsCode) const { return std::find(Codes.begin(), Codes.end(), gdsCode) != Codes.end(); }

// ---------------------------------------------------------------- TIBDatabase

namespace {
// The values of --user and --password for this run; empty means not given.
QString g_user, g_password;
}

void vaccoraSetCredentials(const QString& user, const QString& password)
{
    g_user = user;
    g_password = password;
}

QStringList vaccoraCredentials()
{
    // Priority: the command-line value, then the environment, then sysdba for the user. A password
    // is added only when one was found, so the embedded engine can connect without one. The result
    // holds "key=value" texts, the form paramValue reads.
    QString user = g_user, password = g_password;
    if (user.isEmpty()) user = qEnvironmentVariable("VACCORA_USER");
    if (user.isEmpty()) user = QStringLiteral("sysdba");
    if (password.isEmpty()) password = qEnvironmentVariable("VACCORA_PASSWORD");
    QStringList params {QStringLiteral("user_name=") + user};
    if (!password.isEmpty()) params << QStringLiteral("password=") + password;
    return params;
}

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase()
{
    try {
        Close();
    } catch (...) {
        // a destructor cannot report; Close() is called explicitly where it matters
    }
}

static std::string paramValue(const QStringList& params, const char* key)
{
    // Returns the value of the first entry whose part before the first '=' matches the key, after
    // trimming and ignoring case; the value itself is not trimmed. Example: " User_Name =bob"
    // matched against user_name gives "bob". When no entry matches, it returns an empty string.
    for (const QString& p : params) {
        int eq = int(p.indexOf(QLatin1Char('=')));
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1).toStdString();
    }
    return {};
}

std::string TIBDatabase::dpb_user() const { return paramValue(Params, "user_name"); }
std::string TIBDatabase::dpb_password() const { return paramValue(Params, "password"); }

static IXpbBuilder* buildDpb(Status& st, const std::string& user, const std::string& password, int dialect)
{
    IXpbBuilder* dpb = util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    // An empty user or password is left out of the parameter block. Every connection asks for SQL
    // dialect SQLDialect and UTF8 as its character set. The caller disposes the builder.
    if (!user.empty()) dpb->insertString(&st, isc_dpb_user_name, user.c_str());
    if (!password.empty()) dpb->insertString(&st, isc_dpb_password, password.c_str());
    dpb->insertInt(&st, isc_dpb_sql_dialect, dialect);
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    return dpb;
}

// A refused login to a server without a password says where one comes from;
// a local file the user may only read, or a lock folder the user may not
// write, say what the user needs.
void TIBDatabase::rethrowLogin(const FbException& e) const
{
    const intptr_t* v = e.getStatus()->getErrors();
    // Only the leading GDS code chooses the hint. The hints for a read-only file and for the lock
    // folder apply only to local files, and the lock-folder hint is given only when the error text
    // names that folder. In every other case the plain error is rethrown.
    const long code = v && v[0] == isc_arg_gds ? long(v[1]) : 0;
    const std::string text = errorText(e);
    if (code == isc_login && dpb_password().empty())
        throw EDatabaseError(text + "\nNo password was given for the server: pass --password or set VACCORA_PASSWORD.",
                             isc_sqlcode(v));
    if (!IsRemote() && code == isc_no_priv && text.find("read-write") != std::string::npos)
        throw EDatabaseError(text +
                                 "\nYou may only read this file. Firebird opens such a file only when the database is "
                                 "marked read-only (gfix -mode read_only FILE, run by its owner while no one uses it); "
                                 "otherwise you need write permission for the file, or use it through the server.",
                             isc_sqlcode(v));
    if (!IsRemote() && code == isc_sys_request) {
        const char* lock = std::getenv("FIREBIRD_LOCK");
        const std::string folder = lock && *lock ? lock : "/tmp/firebird";
        if (text.find(folder) != std::string::npos)
            throw EDatabaseError(text + "\nThe embedded engine keeps its lock files in " + folder +
                                     ": you need write access there (on Debian: be a member of group firebird).",
                                 isc_sqlcode(v));
    }
    rethrow(e);
}

void TIBDatabase::Open()
{
    // Does nothing when already connected, so repeated calls are harmless.
    if (m_att) return;
    Status st;
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = buildDpb(st, dpb_user(), dpb_password(), SQLDialect);
        if (SetForcedWrites) dpb->insertInt(&st, isc_dpb_force_write, 1);
        if (NoDatabaseTriggers) dpb->insertInt(&st, isc_dpb_no_db_triggers, 1);
        // For a connection to this machine through the server, wire encryption is switched off for
        // that connection only.
        if (IsLoopback()) dpb->insertString(&st, isc_dpb_config, "WireCrypt = Disabled");
        const QByteArray name = DatabaseName.toUtf8();
        m_att = master()->getDispatcher()->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st),
                                                          dpb->getBuffer(&st));
        // The builder is disposed on both the success path and the failure path.
        dpb->dispose();
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        rethrowLogin(e);
    }
}

void TIBDatabase::CreateDatabase()
{
    // Creating a database needs a store that is not connected; afterwards the new database stays
    // attached as m_att.
    if (m_att) throw EDatabaseError(std::string("Database already connected"));
    Status st;
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = buildDpb(st, dpb_user(), dpb_password(), SQLDialect);
        // The dialect is set both for the connection and as the new database's own dialect; the
        // page size is fixed at 8192 bytes.
        dpb->insertInt(&st, isc_dpb_set_db_sql_dialect, SQLDialect);
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        if (!ForcedWrites) dpb->insertInt(&st, isc_dpb_force_write, 0);
        const QByteArray name = DatabaseName.toUtf8();
        m_att = master()->getDispatcher()->createDatabase(&st, name.constData(), dpb->getBufferLength(&st),
                                                          dpb->getBuffer(&st));
        dpb->dispose();
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        rethrowLogin(e);
    }
}

void TIBDatabase::Close()
{
    if (!m_att) return;
    std::string firstError;
    // Iterates over a copy of the registered transactions. Each active one is committed; the first
    // failure is kept and the rest still go ahead.
    for (TIBTransaction* t : std::vector<TIBTransaction*>(m_transactions)) {
        try {
            if (t->InTransaction()) t->Commit();
        } catch (const std::exception& e) {
            if (firstError.empty()) firstError = e.what();
        }
    }
    Status st;
    try {
        m_att->detach(&st);
        m_att = nullptr;
    } catch (const FbException& e) {
        // When detaching fails, the handle is released anyway, so after Close the connection
        // always counts as closed.
        m_att->release();
        m_att = nullptr;
        if (firstError.empty()) firstError = errorText(e);
    }
    // The first error from a commit or from detaching is reported only after the connection is
    // gone.
    if (!firstError.empty()) throw EDatabaseError(firstError);
}

bool TIBDatabase::IsRemote() const
{
    // host[/port]:path; a one-letter prefix would be a drive, not a host
    const int colon = int(DatabaseName.indexOf(QLatin1Char(':')));
    // Examples: "server:/data/a.gdb" (colon at 6) is remote; "C:\a.gdb" (colon at 1) and
    // "/srv/a:b" (leading slash) are local files.
    return colon > 1 && !DatabaseName.startsWith(QLatin1Char('/'));
}

bool TIBDatabase::IsLoopback() const
{
    if (!IsRemote()) return false;
    // The host is the text before the first ':', cut at '/' to drop a port. When there is no '/',
    // indexOf gives -1 and left(-1) keeps the whole host.
    QString host = DatabaseName.left(DatabaseName.indexOf(QLatin1Char(':')));
    host = host.left(host.indexOf(QLatin1Char('/')));
    return host == QLatin1String("127.0.0.1") || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

void TIBDatabase::ExecSQL(TIBTransaction& tr, const QString& sql)
{
    // Prepares, executes and frees a statement that takes no parameters, within tr.
    TIBStatement s(tr, sql);
    s.Execute();
}

// ------------------------------------------------------------- TIBTransaction

TIBTransaction::TIBTransaction(TIBDatabase& db) : m_db(db) { db.m_transactions.push_back(this); }

// A transaction still active when destroyed is committed and errors are swallowed; then it removes
// itself from its database's list so Close no longer visits it.
TIBTransaction::~TIBTransaction()
{
    try {
        if (m_tra) Commit();
    } catch (...) {
    }
    auto& v = m_db.m_transactions;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TIBTransaction::StartTransaction()
{
    // Starting needs an inactive transaction on an open connection. Snapshot maps to concurrency;
    // the other kind maps to read committed with record versions. ReadOnly and Wait go into the
    // parameter block, so changing them later has no effect until the next start.
    if (m_tra) throw EDatabaseError(std::string("Transaction is already active"));
    if (!m_db.Connected()) throw EDatabaseError(std::string("Database not connected"));
    Status st;
    IXpbBuilder* tpb = nullptr;
    try {
        tpb = util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        if (Kind == TTransactionKind::Snapshot) {
            tpb->insertTag(&st, isc_tpb_concurrency);
        } else {
            tpb->insertTag(&st, isc_tpb_read_committed);
            tpb->insertTag(&st, isc_tpb_rec_version);
        }
        tpb->insertTag(&st, ReadOnly ? isc_tpb_read : isc_tpb_write);
        tpb->insertTag(&st, Wait ? isc_tpb_wait : isc_tpb_nowait);
        m_tra = m_db.m_att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
        tpb->dispose();
    } catch (const FbException& e) {
        if (tpb) tpb->dispose();
        rethrow(e);
    }
    // A new transaction starts with a fresh retry budget.
    RetryMs = 0;
}

ITransaction* TIBTransaction::Handle()
{
    if (!m_tra) throw EDatabaseError(std::string("Transaction is not active"));
    return m_tra;
}

void TIBTransaction::sendQueuedRows()
{
    for (TIBTable* t : m_tables) t->SendQueuedRows();
}

void TIBTransaction::dropQueuedRows()
{
    for (TIBTable* t : m_tables) t->DropQueuedRows();
}

void TIBTransaction::Commit()
{
    // Fails on an inactive transaction before anything is sent.
    Handle();
    // Queued rows go out first and their failures are settled; then BeforeCommit runs, where
    // TDataStore writes its statistics, so both become part of this commit.
    sendQueuedRows();
    if (BeforeCommit) BeforeCommit();
    // a failed commit leaves the transaction active (the commit trigger's
    // work undone), so it may be committed again
    withRetries(*this, [&] {
        Status st;
        Handle()->commit(&st);
        // The handle is cleared only after the commit succeeds, so a retry calls commit on the
        // same transaction again.
        m_tra = nullptr;
    });
    RetryMs = 0;
    if (AfterEnd) AfterEnd(true);
}

void TIBTransaction::CommitRetaining()
{
    Handle();
    sendQueuedRows();
    if (BeforeCommit) BeforeCommit();
    withRetries(*this, [&] {
        Status st;
        // Same order as Commit, but the transaction stays active with a new snapshot. AfterEnd
        // still runs, so state tied to the old snapshot is reset.
        Handle()->commitRetaining(&st);
    });
    RetryMs = 0;
    if (AfterEnd) AfterEnd(true);
}

void TIBTransaction::RollbackRetaining()
{
    // Queued rows are dropped rather than sent; a batch already in flight has reached the server
    // and is undone by the rollback. Rollbacks are not retried.
    dropQueuedRows();
    Status st;
    try {
        Handle()->rollbackRetaining(&st);
    } catch (const FbException& e) {
        rethrow(e);
    }
    RetryMs = 0;
    if (AfterEnd) AfterEnd(false);
}

void TIBTransaction::Rollback()
{
    dropQueuedRows();
    Status st;
    try {
        Handle()->rollback(&st);
        m_tra = nullptr;
    } catch (const FbException& e) {
        rethrow(e);
    }
    RetryMs = 0;
    if (AfterEnd) AfterEnd(false);
}

// --------------------------------------------------------------- TIBStatement

struct TIBStatement::Impl {
    // The transaction every prepare, execute and cursor of this statement runs in.
    TIBTransaction& tr;
    IStatement* stmt = nullptr;
    IMessageMetadata* inMeta = nullptr;
    IMessageMetadata* outMeta = nullptr;
    IResultSet* cursor = nullptr;
    // Column layouts of the rebuilt input and output messages, with buffers of the matching sizes.
    std::vector<ColumnDesc> in, out;
    std::vector<unsigned char> inBuf, outBuf;
    bool fetched = false;

    explicit Impl(TIBTransaction& t) : tr(t) { }
    ~Impl()
    {
        Status st;
        try {
            // The cursor is closed before the statement is freed. When either call fails the
            // handle is released instead, so nothing stays attached to the destroyed statement.
            if (cursor) cursor->close(&st);
        } catch (const FbException&) {
            if (cursor) cursor->release();
        }
        try {
            if (stmt) stmt->free(&st);
        } catch (const FbException&) {
            if (stmt) stmt->release();
        }
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
    }

    unsigned char* param(int i, short isNull)
    {
        if (i < 0 || i >= int(in.size()))
            throw EDatabaseError(QStringLiteral("Parameter index %1 out of range").arg(i));
        *reinterpret_cast<short*>(inBuf.data() + in[i].nullOffset) = isNull;
        return inBuf.data() + in[i].offset;
    }
};

TIBStatement::TIBStatement(TIBTransaction& tr, const QString& sql, bool exactTexts) : d(std::make_unique<Impl>(tr))
{
    Status st;
    try {
        const QByteArray text = sql.toUtf8();
        // Prepared within tr's current transaction, which must be active (Handle() throws
        // otherwise). With no connection, stmt stays null and the next line reports it.
        d->stmt = tr.Database().Handle() ? tr.Database().Handle()->prepare(&st, tr.Handle(), 0, text.constData(),
                                                                           unsigned(tr.Database().SQLDialect),
                                                                           IStatement::PREPARE_PREFETCH_METADATA)
                                         : nullptr;
        if (!d->stmt) throw EDatabaseError(std::string("Database not connected"));
        // Parameters: coerce texts to VARCHAR of generous length so that any
        // text value can be passed; the server converts.
        IMessageMetadata* im = d->stmt->getInputMetadata(&st);
        IMetadataBuilder* b = im->getBuilder(&st);
        for (unsigned i = 0; i < im->getCount(&st); ++i) {
            unsigned t = im->getType(&st, i) & ~1u;
            // Binary text parameters (character set 1) become VARYING bytes of their declared
            // length, to be set with a QByteArray.
            if ((t == SQL_TEXT || t == SQL_VARYING) && (im->getCharSet(&st, i) & 0xff) == 1) {
                b->setType(&st, i, SQL_VARYING + 1);  // binary (record keys): passed as bytes
            } else if (t == SQL_TEXT || t == SQL_VARYING) {
                b->setType(&st, i, SQL_VARYING + 1);
                b->setCharSet(&st, i, 4 /* UTF8 */);
                // Other texts become nullable UTF8 VARYING of at least 256 bytes, so numbers and
                // dates can be passed as text for the server to convert. exactTexts keeps the
                // declared length; blockInsert uses it for its TYPE OF COLUMN parameters.
                b->setLength(&st, i, exactTexts ? im->getLength(&st, i) : std::max(im->getLength(&st, i), 256u));
            } else if (t == SQL_BLOB) {
                // Blob parameters take text of up to 32000 bytes, which the server converts into a
                // blob.
                b->setType(&st, i, SQL_VARYING + 1);
                b->setLength(&st, i, 32000);
            } else {
                // Adding 1 makes every parameter nullable, so its null indicator is honoured.
                b->setType(&st, i, t + 1);  // nullable
            }
        }
        d->inMeta = b->getMetadata(&st);
        b->release();
        im->release();
        d->in = describe(st, d->inMeta);
        d->inBuf.assign(d->inMeta->getMessageLength(&st), 0);
        // Every parameter starts as NULL until a SetParam call gives it a value.
        for (const ColumnDesc& c : d->in) *reinterpret_cast<short*>(d->inBuf.data() + c.nullOffset) = -1;

        IMessageMetadata* om = d->stmt->getOutputMetadata(&st);
        b = om->getBuilder(&st);
        for (unsigned i = 0; i < om->getCount(&st); ++i) {
            unsigned t = om->getType(&st, i) & ~1u;
            // Blob columns are read back as text of up to 32000 bytes; other columns keep their
            // type but become nullable.
            if (t == SQL_BLOB) {
                b->setType(&st, i, SQL_VARYING + 1);
                b->setLength(&st, i, 32000);
            } else {
                b->setType(&st, i, t + 1);
            }
        }
        d->outMeta = b->getMetadata(&st);
        b->release();
        om->release();
        d->out = describe(st, d->outMeta);
        d->outBuf.assign(d->outMeta->getMessageLength(&st), 0);
    } catch (const FbException& e) {
        rethrow(e);
    }
}

TIBStatement::~TIBStatement() = default;

int TIBStatement::ParamCount() const { return int(d->in.size()); }

void TIBStatement::SetParamNull(int i) { d->param(i, -1); }

void TIBStatement::ClearParams()
{
    for (const ColumnDesc& c : d->in) *reinterpret_cast<short*>(d->inBuf.data() + c.nullOffset) = -1;
}

static long long scaleToInt(double v, int scale)
{
    // Multiplies by 10 for each decimal place of a negative scale and rounds half away from zero.
    // Example: 3.14159 with scale -2 gives 314.159, which rounds to 314.
    for (int k = 0; k < -scale; ++k) v *= 10.0;
    return std::llround(v);
}

void TIBStatement::SetParamInt(int i, long long v)
{
    unsigned char* p = d->param(i, 0);
    const ColumnDesc& c = d->in[i];
    auto range = [&](long long lo, long long hi) {
        if (v < lo || v > hi) {
            // A value that does not fit resets the parameter to NULL before throwing, so a failed
            // set does not leave an earlier value in place.
            d->param(i, -1);
            throw EDatabaseError(QStringLiteral("Value %1 is out of range for parameter %2").arg(v).arg(i + 1));
        }
    };
    switch (c.type) {
    case SQL_SHORT: {
        // An integer bound to a scaled column is taken in whole units. Example: 7 for scale -2 is
        // stored as 700, and the range is checked on 700.
        long long s = c.scale ? scaleToInt(double(v), c.scale) : v;
        v = s;
        range(std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
        short x = short(s);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_LONG: {
        long long s = c.scale ? scaleToInt(double(v), c.scale) : v;
        v = s;
        range(std::numeric_limits<ISC_LONG>::min(), std::numeric_limits<ISC_LONG>::max());
        ISC_LONG x = ISC_LONG(s);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_INT64: {
        ISC_INT64 x = c.scale ? scaleToInt(double(v), c.scale) : v;
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_FLOAT: {
        float x = float(v);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x = double(v);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_BOOLEAN:
        *p = v != 0;
        break;
    case SQL_VARYING:
        // A text parameter receives the decimal form of the number.
        SetParamText(i, QString::number(v));
        break;
    default:
        d->param(i, -1);
        throw EDatabaseError(QStringLiteral("Parameter %1 does not take a number").arg(i + 1));
    }
}

void TIBStatement::SetParamDouble(int i, double v)
{
    const ColumnDesc& c = d->in.at(i);
    switch (c.type) {
    case SQL_FLOAT: {
        unsigned char* p = d->param(i, 0);
        float x = float(v);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        unsigned char* p = d->param(i, 0);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Integer columns refuse NaN and infinity. A scaled column stores the rounded product. An
        // unscaled column takes only whole values: 2.0 is passed on as 2, while 2.5 throws.
        if (!std::isfinite(v)) throw EDatabaseError(QStringLiteral("Value is not a finite number"));
        if (c.scale) {
            unsigned char* p = d->param(i, 0);
            long long s = scaleToInt(v, c.scale);
            if (c.type == SQL_SHORT) {
                short x = short(s);
                std::memcpy(p, &x, sizeof x);
            } else if (c.type == SQL_LONG) {
                ISC_LONG x = ISC_LONG(s);
                std::memcpy(p, &x, sizeof x);
            } else {
                ISC_INT64 x = s;
                std::memcpy(p, &x, sizeof x);
            }
        } else {
            if (v != std::floor(v)) throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v));
            SetParamInt(i, (long long)v);
        }
        break;
    case SQL_VARYING:
        // 17 significant digits, so the text reads back as the same double.
        SetParamText(i, QString::number(v, 'g', 17));
        break;
    default:
        d->param(i, -1);
        throw EDatabaseError(QStringLiteral("Parameter %1 does not take a number").arg(i + 1));
    }
}

void TIBStatement::SetParamText(int i, const QString& v)
{
    const ColumnDesc& c = d->in.at(i);
    switch (c.type) {
    case SQL_VARYING: {
        QByteArray u = v.toUtf8();
        // The length limit counts UTF-8 bytes, not characters. Example: 200 two-byte letters need
        // 400 bytes and exceed a 256-byte parameter.
        if (unsigned(u.size()) > c.length)
            throw EDatabaseError(QStringLiteral("Text too long for parameter %1").arg(i + 1));
        unsigned char* p = d->param(i, 0);
        unsigned short len = (unsigned short)u.size();
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, u.constData(), len);
        break;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        bool ok = false;
        // Text bound to a number column is parsed here after trimming. A parse failure throws and
        // leaves the parameter's earlier state unchanged.
        long long x = v.trimmed().toLongLong(&ok);
        if (!ok) throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v));
        SetParamInt(i, x);
        break;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        bool ok = false;
        double x = v.trimmed().toDouble(&ok);
        if (!ok) throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(v));
        SetParamDouble(i, x);
        break;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: {
        QDateTime dt;
        // Date and time texts use the formats of parseDateTimeText.
        if (!parseDateTimeText(v, dt)) throw EDatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(v));
        SetParamDateTime(i, dt);
        break;
    }
    default:
        throw EDatabaseError(QStringLiteral("Parameter %1 does not take a text").arg(i + 1));
    }
}

void TIBStatement::SetParamDateTime(int i, const QDateTime& v)
{
    const ColumnDesc& c = d->in.at(i);
    if (!v.isValid()) throw EDatabaseError(QStringLiteral("Invalid date and time for parameter %1").arg(i + 1));
    switch (c.type) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts {dateToIsc(v.date()), timeToIsc(v.time())};
        std::memcpy(d->param(i, 0), &ts, sizeof ts);
        break;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x = dateToIsc(v.date());
        std::memcpy(d->param(i, 0), &x, sizeof x);
        break;
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x = timeToIsc(v.time());
        std::memcpy(d->param(i, 0), &x, sizeof x);
        break;
    }
    case SQL_VARYING:
        // A text parameter receives the ISO-like form with milliseconds, one of the formats
        // parseDateTimeText reads back.
        SetParamText(i, v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        break;
    default:
        throw EDatabaseError(QStringLiteral("Parameter %1 does not take a date").arg(i + 1));
    }
}

void TIBStatement::SetParam(int i, const QVariant& v)
{
    // An invalid or null QVariant binds SQL NULL, the same value readColumn returns for NULL
    // columns.
    if (!v.isValid() || v.isNull()) {
        SetParamNull(i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::Long:
        SetParamInt(i, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        SetParamDouble(i, v.toDouble());
        break;
    case QMetaType::Bool:
        SetParamInt(i, v.toBool() ? 1 : 0);
        break;
    case QMetaType::QDateTime:
        SetParamDateTime(i, v.toDateTime());
        break;
    case QMetaType::QDate:
        SetParamDateTime(i, QDateTime(v.toDate(), QTime(0, 0)));
        break;
    case QMetaType::QTime:
        // A time alone is paired with the day dateToIsc maps to 0, so only the time part matters.
        SetParamDateTime(i, QDateTime(QDate(1858, 11, 17), v.toTime()));
        break;
    case QMetaType::QByteArray: {
        const ColumnDesc& c = d->in.at(i);
        const QByteArray b = v.toByteArray();
        // Bytes are accepted only by VARYING parameters, such as binary keys, and only within
        // their declared length.
        if (c.type != SQL_VARYING || unsigned(b.size()) > c.length)
            throw EDatabaseError(QStringLiteral("Parameter %1 does not take bytes").arg(i + 1));
        unsigned char* p = d->param(i, 0);
        unsigned short len = (unsigned short)b.size();
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, b.constData(), len);
        break;
    }
    default:
        SetParamText(i, v.toString());
        break;
    }
}

void TIBStatement::Execute()
{
    // Any open cursor is closed first. For statements that return a single row, such as an insert
    // with RETURNING, execute fills the output buffer read through Column().
    CloseCursor();
    withRetries(d->tr, [&] {
        Status st;
        d->stmt->execute(&st, d->tr.Handle(), d->inMeta, d->inBuf.data(), d->outMeta, d->outBuf.data());
    });
}

void TIBStatement::OpenCursor()
{
    Status st;
    try {
        CloseCursor();
        // Not retried here; TIBQuery::Open retries the whole read.
        d->cursor = d->stmt->openCursor(&st, d->tr.Handle(), d->inMeta, d->inBuf.data(), d->outMeta, 0);
    } catch (const FbException& e) {
        rethrow(e);
    }
}

bool TIBStatement::Fetch()
{
    if (!d->cursor) return false;
    Status st;
    try {
        // At the end of the rows the cursor is closed and forgotten, so further Fetch calls return
        // false without touching the server.
        if (d->cursor->fetchNext(&st, d->outBuf.data()) == IStatus::RESULT_OK) return true;
        d->cursor->close(&st);
        d->cursor = nullptr;
        return false;
    } catch (const FbException& e) {
        d->cursor->release();
        d->cursor = nullptr;
        rethrow(e);
    }
}

void TIBStatement::CloseCursor()
{
    if (!d->cursor) return;
    Status st;
    try {
        d->cursor->close(&st);
    } catch (const FbException&) {
        d->cursor->release();
    }
    d->cursor = nullptr;
}

int TIBStatement::ColumnCount() const { return int(d->out.size()); }
QString TIBStatement::ColumnName(int i) const { return d->out.at(i).name; }
TFieldType TIBStatement::ColumnType(int i) const { return fieldTypeOf(d->out.at(i).type, d->out.at(i).scale); }
QVariant TIBStatement::Column(int i) const { return readColumn(d->out.at(i), d->outBuf.data()); }

long long TIBStatement::RowsAffected() const
{
    Status st;
    try {
        return (long long)d->stmt->getAffectedRecords(&st);
    } catch (const FbException& e) {
        rethrow(e);
    }
}

// ------------------------------------------------------------------- TIBQuery

QString TIBQuery::StatementText() const { return SQL.join(QLatin1Char('\n')); }

void TIBQuery::Open()
{
    if (m_active) return;
    // The query is prepared on every Open, and trailing semicolons of the stored text are removed
    // before the statement is prepared. Opening an active query does nothing; Close must come
    // first for new text to take effect.
    QString text = StatementText().trimmed();
    while (text.endsWith(QLatin1Char(';'))) text.chop(1);
    TIBStatement s(m_tr, text);
    QStringList names;
    for (int i = 0; i < s.ColumnCount(); ++i) names << s.ColumnName(i);
    std::vector<std::vector<QVariant>> rows;
    // every row is read here, so a read the lock manager broke off starts over
    withRetries(m_tr, [&] {
        // A retry starts the read over, so rows from a broken attempt are never kept.
        rows.clear();
        s.OpenCursor();
        while (s.Fetch()) {
            std::vector<QVariant> r(size_t(s.ColumnCount()));
            for (int i = 0; i < s.ColumnCount(); ++i) r[size_t(i)] = s.Column(i);
            rows.push_back(std::move(r));
        }
    });
    // Names, rows and the active flag change only after the whole read succeeds.
    m_names = names;
    m_rows = std::move(rows);
    m_pos = 0;
    m_active = true;
}

void TIBQuery::Close()
{
    m_active = false;
    m_rows.clear();
    m_names.clear();
    m_pos = 0;
}

int TIBQuery::FieldIndex(const QString& name) const
{
    // Names are compared without regard to case and the first match wins; -1 means not found.
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant TIBQuery::Value(int field) const
{
    // Needs an open query positioned on a row; m_pos selects the current row.
    if (!m_active) throw EDatabaseError(std::string("Dataset not in active state"));
    if (Eof()) throw EDatabaseError(std::string("Dataset at end: no current record"));
    return m_rows[size_t(m_pos)].at(size_t(field));
}

QVariant TIBQuery::FieldByName(const QString& name) const
{
    int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Value(i);
}

// ------------------------------------------------------------------- TIBTable

TIBTable::TIBTable(TIBDatabase& db, TIBTransaction& tr) : m_db(db), m_tr(tr) { tr.m_tables.push_back(this); }

TIBTable::~TIBTable()
{
    auto& v = m_tr.m_tables;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Dialect 1 has no delimited identifiers: names go in as they are.
static QString quoted(const QString& ident) { return ident; }

void TIBTable::Open()
{
    // Opening again is a no-op. The field list comes from the system tables in stored order, with
    // the table name upper-cased to match the stored names.
    if (Active()) return;
    // Field definitions from the system tables, in stored order.
    TIBStatement s(
        m_tr,
        QStringLiteral("select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_scale, f.rdb$character_length, "
                       "f.rdb$field_length, rf.rdb$null_flag from rdb$relation_fields rf "
                       "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                       "where rf.rdb$relation_name = ? order by rf.rdb$field_position"));
    s.SetParamText(0, TableName.toUpper());
    s.OpenCursor();
    std::vector<TFieldDef> fields;
    while (s.Fetch()) {
        TFieldDef f;
        f.Name = s.Column(0).toString();
        const int blr = s.Column(1).toInt();
        const int scale = s.Column(2).toInt();
        // rdb$field_type codes are mapped to field types the same way fieldTypeOf maps message
        // types; a scaled integer again counts as ftFloat.
        switch (blr) {
        case 7:
            f.DataType = scale ? TFieldType::ftFloat : TFieldType::ftSmallint;
            break;
        case 8:
            f.DataType = scale ? TFieldType::ftFloat : TFieldType::ftInteger;
            break;
        case 16:
            f.DataType = scale ? TFieldType::ftFloat : TFieldType::ftLargeint;
            break;
        case 10:
        case 11:
        case 27:
            f.DataType = TFieldType::ftFloat;
            break;
        case 14:
        case 37:
        case 40:
            f.DataType = TFieldType::ftString;
            break;
        case 35:
            f.DataType = TFieldType::ftDateTime;
            break;
        case 12:
            f.DataType = TFieldType::ftDate;
            break;
        case 13:
            f.DataType = TFieldType::ftTime;
            break;
        case 261:
            f.DataType = TFieldType::ftBlob;
            break;
        case 23:
            f.DataType = TFieldType::ftBoolean;
            break;
        default:
            f.DataType = TFieldType::ftUnknown;
            break;
        }
        // Size is the character length when the column has one; otherwise strings use their byte
        // length and other types 0. convert truncates strings to this Size.
        f.Size = s.Column(3).isValid() ? s.Column(3).toInt()
                                       : (f.DataType == TFieldType::ftString ? s.Column(4).toInt() : 0);
        f.Required = s.Column(5).toInt() != 0;
        fields.push_back(f);
    }
    // No fields means no such table.
    if (fields.empty()) throw EDatabaseError(QStringLiteral("Table unknown: %1").arg(TableName));
    m_fields = std::move(fields);
    m_row.assign(m_fields.size(), QVariant());
    m_dbKey.clear();
    // Statements prepared for the old field list are dropped, because their column lists may no
    // longer match.
    m_insert.reset();
    m_update.reset();
    m_delete.reset();
    m_locators.clear();
    m_state = TDataSetState::dsBrowse;
}

void TIBTable::Close()
{
    // Queued rows are sent only while the transaction can still take them; otherwise they are
    // dropped and uncounted.
    if (m_tr.InTransaction())
        SendQueuedRows();
    else
        DropQueuedRows();
    m_blocks.clear();
    m_insert.reset();
    m_update.reset();
    m_delete.reset();
    m_locators.clear();
    m_state = TDataSetState::dsInactive;
}

int TIBTable::FieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int TIBTable::requireField(const QString& name) const
{
    int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

void TIBTable::Insert()
{
    if (!Active()) throw EDatabaseError(std::string("Dataset not in active state"));
    if (m_state != TDataSetState::dsBrowse) throw EDatabaseError(std::string("Dataset not in browse state"));
    // The new row starts with every field NULL.
    std::fill(m_row.begin(), m_row.end(), QVariant());
    m_state = TDataSetState::dsInsert;
}

void TIBTable::Append() { Insert(); }

void TIBTable::Edit()
{
    // Queued rows are sent first so the edit works on committed table state.
    SendQueuedRows();
    if (m_state != TDataSetState::dsBrowse) throw EDatabaseError(std::string("Dataset not in browse state"));
    if (m_dbKey.isEmpty()) throw EDatabaseError(std::string("No current record to edit"));
    m_state = TDataSetState::dsEdit;
}

void TIBTable::Cancel()
{
    if (m_state == TDataSetState::dsInsert || m_state == TDataSetState::dsEdit) {
        // Cancelling an insert empties the row buffer; an edit goes back to browse state.
        if (m_state == TDataSetState::dsInsert) std::fill(m_row.begin(), m_row.end(), QVariant());
        m_state = TDataSetState::dsBrowse;
    }
}

QVariant TIBTable::convert(int index, const QVariant& v) const
{
    if (!v.isValid() || v.isNull()) return QVariant();
    const TFieldDef& f = m_fields[size_t(index)];
    auto fail = [&](const QString& what) -> QVariant {
        throw EDatabaseError(
            QStringLiteral("'%1' is not a valid %2 value for field '%3'").arg(v.toString(), what, f.Name));
    };
    switch (f.DataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: {
        long long x = 0;
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            double dv = v.toDouble();
            // Doubles must be whole and within about ±9.2e18 so the cast to long long is exact.
            // Example: 3.0 gives 3, 3.5 is refused.
            if (!std::isfinite(dv) || dv != std::floor(dv) || std::fabs(dv) > 9.2e18)
                return fail(QStringLiteral("integer"));
            x = (long long)dv;
        } else if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            x = v.toString().trimmed().toLongLong(&ok);
            if (!ok) return fail(QStringLiteral("integer"));
        } else if (v.canConvert<qlonglong>()) {
            bool ok = false;
            x = v.toLongLong(&ok);
            if (!ok) return fail(QStringLiteral("integer"));
        } else {
            return fail(QStringLiteral("integer"));
        }
        // Example: 40000 for a SMALLINT field fails with "The allowed range is -32768 to 32767".
        const long long lo = f.DataType == TFieldType::ftSmallint  ? -32768
                             : f.DataType == TFieldType::ftInteger ? -2147483648LL
                                                                   : std::numeric_limits<long long>::min();
        const long long hi = f.DataType == TFieldType::ftSmallint  ? 32767
                             : f.DataType == TFieldType::ftInteger ? 2147483647LL
                                                                   : std::numeric_limits<long long>::max();
        if (x < lo || x > hi)
            throw EDatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                     .arg(x)
                                     .arg(f.Name)
                                     .arg(lo)
                                     .arg(hi));
        return f.DataType == TFieldType::ftLargeint ? QVariant(qlonglong(x)) : QVariant(int(x));
    }
    case TFieldType::ftFloat: {
        bool ok = false;
        double x = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok) return fail(QStringLiteral("floating point"));
        return QVariant(x);
    }
    case TFieldType::ftString: {
        // A double becomes text with 15 significant digits, then a text longer than Size
        // characters is cut to Size.
        QString s = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
        if (f.Size > 0 && s.size() > f.Size) s.truncate(f.Size);  // a text field keeps its declared length
        return QVariant(s);
    }
    case TFieldType::ftDateTime:
    case TFieldType::ftDate:
    case TFieldType::ftTime: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(1899, 12, 30), v.toTime());
        else if (v.typeId() == QMetaType::QString) {
            if (!parseDateTimeText(v.toString(), dt)) return fail(QStringLiteral("date"));
        } else
            return fail(QStringLiteral("date"));
        if (!dt.isValid()) return fail(QStringLiteral("date"));
        return QVariant(dt);
    }
    case TFieldType::ftBoolean:
        return QVariant(v.toBool());
    default:
        return QVariant(v.toString());
    }
}

void TIBTable::SetField(int index, const QVariant& value)
{
    if (m_state != TDataSetState::dsInsert && m_state != TDataSetState::dsEdit)
        throw EDatabaseError(std::string("Dataset not in edit or insert mode"));
    if (index < 0 || index >= int(m_fields.size()))
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    // Values are converted when set, so a bad value fails at SetField and never reaches Post.
    m_row[size_t(index)] = convert(index, value);
}

void TIBTable::SetField(const QString& name, const QVariant& value) { SetField(requireField(name), value); }

QVariant TIBTable::Field(int index) const { return m_row.at(size_t(index)); }
QVariant TIBTable::Field(const QString& name) const { return Field(requireField(name)); }

void TIBTable::prepareInsert()
{
    if (m_insert) return;
    QStringList cols, marks;
    for (const TFieldDef& f : m_fields) {
        cols << quoted(f.Name);
        marks << QStringLiteral("?");
    }
    // RETURNING rdb$db_key lets Post keep the new row's key, so Edit and Delete can address that
    // row.
    m_insert = std::make_unique<TIBStatement>(
        m_tr, QStringLiteral("insert into %1 (%2) values (%3) returning rdb$db_key")
                  .arg(quoted(TableName.toUpper()), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
}

// One statement inserting `rows` rows, parameters row by row in field order,
// each of its column's own type.
TIBStatement& TIBTable::blockInsert(int rows)
{
    // One prepared statement for each row count, kept in m_blocks. SendQueuedRows asks for
    // BatchRows and for powers of two, so only a few are prepared.
    std::unique_ptr<TIBStatement>& s = m_blocks[rows];
    if (!s) {
        const QString table = quoted(TableName.toUpper());
        QStringList params, inserts, cols;
        for (const TFieldDef& f : m_fields) cols << quoted(f.Name);
        for (int r = 0; r < rows; ++r) {
            QStringList values;
            for (size_t c = 0; c < m_fields.size(); ++c) {
                // Parameters are named P<row>_<column>. Example: 3 fields and 2 rows give P0_0 to
                // P1_2, passed in that order as positional parameters 0 to 5. TYPE OF COLUMN gives
                // each one its column's type.
                const QString name = QStringLiteral("P%1_%2").arg(r).arg(c);
                params << QStringLiteral("%1 TYPE OF COLUMN %2.%3 = ?").arg(name, table, quoted(m_fields[c].Name));
                values << QLatin1Char(':') + name;
            }
            inserts << QStringLiteral("insert into %1 (%2) values (%3);")
                           .arg(table, cols.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
        }
        s = std::make_unique<TIBStatement>(
            m_tr,
            QStringLiteral("execute block (%1) as begin\n%2\nend")
                .arg(params.join(QStringLiteral(",\n")), inserts.join(QLatin1Char('\n'))),
            true);
    }
    return *s;
}

// Sends rows [first, first + rows) of `queue` as one block; when the block
// fails (the server undoes all of it), row by row. Returns the rows refused.
TIBTable::TRefused TIBTable::sendBlock(const std::vector<std::vector<QVariant>>& queue, size_t first, int rows)
{
    const size_t n = m_fields.size();
    // A block of one row goes straight to the single-row path.
    if (rows > 1) {
        try {
            TIBStatement& s = blockInsert(rows);
            for (int r = 0; r < rows; ++r)
                for (size_t c = 0; c < n; ++c) s.SetParam(int(size_t(r) * n + c), queue[first + size_t(r)][c]);
            s.Execute();
            return {};
        } catch (const EDatabaseError&) {
            // one or more of its rows failed: find them one by one
        }
    }
    // After a failed block, whose rows the server has undone, each row is inserted alone. Each
    // refused row is recorded as its queue index and the error text, in ascending order.
    prepareInsert();
    TRefused refused;
    for (int r = 0; r < rows; ++r) {
        try {
            for (size_t c = 0; c < n; ++c) m_insert->SetParam(int(c), queue[first + size_t(r)][c]);
            m_insert->Execute();
        } catch (const EDatabaseError& e) {
            refused.emplace_back(first + size_t(r), QString::fromUtf8(e.what()));
        }
    }
    return refused;
}

// The outcome of a sent block for its owner: AfterInsert for the rows now in
// the table, OnQueuedRowFailed for the refused ones.
void TIBTable::settle(const std::vector<std::vector<QVariant>>& queue, const std::vector<long long>& tags, size_t first,
                      int rows, const TRefused& refused)
{
    auto next = refused.begin();
    for (size_t r = first; r < first + size_t(rows); ++r) {
        // refused is in ascending order, so one forward pass matches it. Each refused row is
        // subtracted from m_posted, which counted it when queued. Without OnQueuedRowFailed the
        // first refusal is thrown.
        if (next != refused.end() && next->first == r) {
            --m_posted;
            if (!OnQueuedRowFailed) throw EDatabaseError(next->second);
            OnQueuedRowFailed(tags[r], next->second);
            ++next;
        } else if (AfterInsert) {
            AfterInsert(queue[r]);
        }
    }
}

void TIBTable::finishInFlight()
{
    if (!m_inFlight.valid()) return;
    // Waits for the block sent on the other thread; an exception it hit is raised here.
    const TRefused refused = m_inFlight.get();  // rethrows what the sender met
    struct Clear {
        TIBTable& t;
        // The guard empties the flight tags even when settle throws, so the same block is never
        // settled twice.
        ~Clear() { t.m_flightTags.clear(); }
    } clear {*this};
    settle(m_flight, m_flightTags, 0, int(m_flightTags.size()), refused);
}

void TIBTable::SendQueuedRows()
{
    finishInFlight();
    const size_t queued = m_queueTags.size();
    if (queued == 0) return;
    // drop the queue before reporting: a failure handler may post again
    struct Clear {
        TIBTable& t;
        ~Clear() { t.m_queueTags.clear(); }
    } clear {*this};
    size_t done = 0;
    // full blocks, then the rest in blocks of falling powers of two
    while (done < queued) {
        const size_t left = queued - done;
        // Full blocks of BatchRows first, then the largest power of two that fits. Example:
        // BatchRows 100 and 237 queued rows send 100, 100, 32, 4 and 1; with BatchRows 0, 5 rows
        // send 4 and 1.
        const int rows = BatchRows > 1 && left >= size_t(BatchRows) ? BatchRows : int(std::bit_floor(left));
        // BeforeInsert runs before each block so TDataStore can arm its statistics first.
        if (BeforeInsert) BeforeInsert();
        settle(m_queue, m_queueTags, done, rows, sendBlock(m_queue, done, rows));
        done += size_t(rows);
    }
}

void TIBTable::DropQueuedRows()
{
    if (m_inFlight.valid()) {
        try {
            // The flight is waited for before its rows are uncounted, since the other thread may
            // still be using the connection.
            m_inFlight.get();  // sent already: the rollback that follows undoes it
        } catch (...) {
        }
        m_posted -= (long long)m_flightTags.size();
        m_flightTags.clear();
    }
    m_posted -= (long long)m_queueTags.size();
    m_queueTags.clear();
}

void TIBTable::Post()
{
    // Queuing needs an insert, BatchRows above 1 and a handler for refused rows. Otherwise the row
    // is written at once.
    if (m_state == TDataSetState::dsInsert && BatchRows > 1 && OnQueuedRowFailed) {
        const size_t k = m_queueTags.size();
        // m_queue only grows and its slots are reused; m_queueTags alone says how many rows are
        // queued.
        if (m_queue.size() <= k) m_queue.resize(k + 1);
        m_queue[k] = m_row;
        m_queueTags.push_back(PostTag);
        // A queued row has no db key yet, so Edit and Delete cannot address it until it is sent.
        m_dbKey.clear();
        ++m_posted;
        m_state = TDataSetState::dsBrowse;
        if (int(m_queueTags.size()) >= BatchRows) {
            // When the queue is full, the previous flight is settled, then the queues are swapped.
            // The full queue is sent on another thread while Post keeps filling the emptied one,
            // so at most one block is in flight.
            finishInFlight();
            if (BeforeInsert) BeforeInsert();  // on this thread, with the connection free
            std::swap(m_queue, m_flight);
            std::swap(m_queueTags, m_flightTags);
            m_inFlight =
                std::async(std::launch::async, [this] { return sendBlock(m_flight, 0, int(m_flightTags.size())); });
        }
        return;
    }
    if (m_state == TDataSetState::dsInsert) {
        prepareInsert();
        for (size_t i = 0; i < m_fields.size(); ++i) m_insert->SetParam(int(i), m_row[i]);
        if (BeforeInsert) BeforeInsert();
        m_insert->Execute();
        // A direct insert keeps its new db key, so Edit or Delete can follow.
        m_dbKey = m_insert->Column(0).toByteArray();
        if (AfterInsert) AfterInsert(m_row);
    } else if (m_state == TDataSetState::dsEdit) {
        if (!m_update) {
            QStringList sets;
            for (const TFieldDef& f : m_fields) sets << quoted(f.Name) + QStringLiteral("=?");
            m_update = std::make_unique<TIBStatement>(
                m_tr, QStringLiteral("update %1 set %2 where rdb$db_key = ?")
                          .arg(quoted(TableName.toUpper()), sets.join(QLatin1Char(','))));
        }
        for (size_t i = 0; i < m_fields.size(); ++i) m_update->SetParam(int(i), m_row[i]);
        // The db key is bound as the last parameter, after all field values.
        m_update->SetParam(int(m_fields.size()), QVariant(m_dbKey));
        m_update->Execute();
    } else {
        throw EDatabaseError(std::string("Dataset not in edit or insert mode"));
    }
    ++m_posted;
    m_state = TDataSetState::dsBrowse;
}

void TIBTable::Delete()
{
    // Queued rows are sent first. Delete needs a current row located or inserted directly;
    // afterwards the row buffer is cleared.
    SendQueuedRows();
    if (m_state != TDataSetState::dsBrowse || m_dbKey.isEmpty())
        throw EDatabaseError(std::string("No current record to delete"));
    if (!m_delete)
        m_delete = std::make_unique<TIBStatement>(
            m_tr, QStringLiteral("delete from %1 where rdb$db_key = ?").arg(quoted(TableName.toUpper())));
    m_delete->SetParam(0, QVariant(m_dbKey));
    m_delete->Execute();
    m_dbKey.clear();
    std::fill(m_row.begin(), m_row.end(), QVariant());
}

bool TIBTable::Locate(const QStringList& keyFields, const QVariantList& values, bool caseInsensitive)
{
    if (!Active()) throw EDatabaseError(std::string("Dataset not in active state"));
    if (keyFields.size() != values.size() || keyFields.isEmpty())
        throw EDatabaseError(std::string("Locate: key fields and values differ in number"));
    // Rows still queued are sent first so a located row may be one of them.
    SendQueuedRows();  // a located row may be one of them
    std::vector<int> idx;
    for (const QString& k : keyFields) idx.push_back(requireField(k));
    // One prepared statement per key set and NULL pattern.
    QString sig = caseInsensitive ? QStringLiteral("i") : QStringLiteral("s");
    // Key of the statement cache. Example: a case-insensitive search on field indexes 2 and 5 with
    // the second value NULL gives "i|2|5n", so each pattern of NULL values gets its own prepared
    // statement.
    for (int k = 0; k < keyFields.size(); ++k)
        sig += QLatin1Char('|') + QString::number(idx[size_t(k)]) +
               (values[k].isNull() || !values[k].isValid() ? QStringLiteral("n") : QString());
    auto it = m_locators.find(sig);
    if (it == m_locators.end()) {
        QStringList cols, conds;
        for (const TFieldDef& f : m_fields) cols << quoted(f.Name);
        for (int k = 0; k < keyFields.size(); ++k) {
            const TFieldDef& f = m_fields[size_t(idx[size_t(k)])];
            // A NULL value becomes "is null" and takes no parameter; p below counts only the
            // non-NULL values, in order.
            if (values[k].isNull() || !values[k].isValid())
                conds << quoted(f.Name) + QStringLiteral(" is null");
            else if (caseInsensitive && f.DataType == TFieldType::ftString)
                conds << QStringLiteral("upper(%1) = upper(cast(? as varchar(%2) character set utf8))")
                             .arg(quoted(f.Name))
                             .arg(std::max(f.Size, 1));
            else
                conds << quoted(f.Name) + QStringLiteral(" = ?");
        }
        auto s = std::make_unique<TIBStatement>(m_tr, QStringLiteral("select rdb$db_key, %1 from %2 where %3")
                                                          .arg(cols.join(QLatin1Char(',')), quoted(TableName.toUpper()),
                                                               conds.join(QStringLiteral(" and "))));
        it = m_locators.emplace(sig, std::move(s)).first;
    }
    TIBStatement& s = *it->second;
    int p = 0;
    for (int k = 0; k < keyFields.size(); ++k) {
        if (values[k].isNull() || !values[k].isValid()) continue;
        QVariant v = convert(idx[size_t(k)], values[k]);
        s.SetParam(p++, v);
    }
    s.OpenCursor();
    // Only the first matching row is used; it becomes the current row with its db key.
    bool found = s.Fetch();
    if (found) {
        m_dbKey = s.Column(0).toByteArray();
        for (size_t i = 0; i < m_fields.size(); ++i) m_row[i] = s.Column(int(i) + 1);
    }
    s.CloseCursor();
    // Locating always ends in browse state, so an insert or edit under way is left without being
    // posted.
    if (m_state != TDataSetState::dsBrowse) m_state = TDataSetState::dsBrowse;
    return found;
}
