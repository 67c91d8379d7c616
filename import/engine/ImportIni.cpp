/*
 * Keeps a section/key settings store on SimpleIni behind a QString interface. Every name and value
 * crosses into the library as UTF-8. Text comes in through the path constructor, FromBytes or
 * FromText, each of which replaces the whole store. It goes out through ToText, Save or SaveAs.
 * Typed reads and writes all pass through strings. WriteString and ReadString agree on a quoting
 * rule so that blanks at either end survive. Numbers are checked against a range, and characters
 * use a printable-or-"#code" encoding.
 */
#include "import/engine/ImportIni.h"

#include "import/common/ImportEncoding.h"
#include "import/engine/ImportEngine.h"

#include <QFile>

#include <QStringDecoder>
#include <limits>

#define SI_NO_CONVERSION 1
#define SI_IMPLEMENTATION 1
#include <SimpleIni.h>

#include <algorithm>

struct TImportIniFile::Impl {
    CSimpleIniA ini {true, false, false};  // UTF-8, single keys, no multi-line values
    // Entries are written as "key=value" with no spaces around the equals sign.
    Impl() { ini.SetSpaces(false); }
};

namespace {

std::string enc(const QString& s) { return s.toUtf8().toStdString(); }
// A null library pointer becomes a null QString, not an empty one.
QString dec(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

TImportIniFile::TImportIniFile() : d(std::make_unique<Impl>()) { }

TImportIniFile::TImportIniFile(const QString& path) : d(std::make_unique<Impl>()), m_path(path)
{
    QFile f(path);
    // A file that cannot be opened leaves the store empty; no error is raised.
    if (f.open(QIODevice::ReadOnly)) FromBytes(f.readAll());
}

void TImportIniFile::FromBytes(const QByteArray& bytes)
{
    // Templates are UTF-8; a single-byte file of a Windows desktop is read
    // in its ANSI code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // The fallback is taken only when the UTF-8 decoder reports an error.
    if (utf8.hasError()) text = vaccoraDecodeSingleByte(bytes, vaccoraDesktopCodePages().Ansi);
    FromText(text);
}

TImportIniFile::~TImportIniFile() = default;

void TImportIniFile::FromText(const QString& text)
{
    // Reset comes first, so loading replaces the earlier content instead of merging into it.
    d->ini.Reset();
    QByteArray utf8 = text.toUtf8();
    // The byte-order mark is removed so that it does not stick to the first section name.
    if (utf8.startsWith("\xEF\xBB\xBF")) utf8.remove(0, 3);
    d->ini.LoadData(utf8.constData(), (size_t)utf8.size());
}

QString TImportIniFile::ToText() const
{
    std::string out;
    // The false flag writes no byte-order mark.
    d->ini.Save(out, false);
    return QString::fromUtf8(out.data(), (qsizetype)out.size());
}

void TImportIniFile::SaveAs(const QString& path)
{
    m_path = path;
    Save();
}

void TImportIniFile::Save()
{
    std::string out;
    d->ini.Save(out, false);
    QFile f(m_path);
    // An open failure or a short write throws. SaveAs has already changed m_path by then.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(out.data(), (qint64)out.size()) != (qint64)out.size())
        throw EImportError(QStringLiteral("Cannot write file \"%1\". %2").arg(m_path, f.errorString()));
}

QStringList TImportIniFile::Sections() const
{
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllSections(names);
    // Sorting by load order returns sections in file order; Keys does the same for keys.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& e : names) out << dec(e.pItem);
    return out;
}

bool TImportIniFile::SectionExists(const QString& section) const
{
    return d->ini.GetSection(enc(section).c_str()) != nullptr;
}

// A null key deletes the whole section.
void TImportIniFile::EraseSection(const QString& section) { d->ini.Delete(enc(section).c_str(), nullptr); }

void TImportIniFile::Clear() { d->ini.Reset(); }

QStringList TImportIniFile::Keys(const QString& section) const
{
    CSimpleIniA::TNamesDepend keys;
    d->ini.GetAllKeys(enc(section).c_str(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& e : keys) out << dec(e.pItem);
    return out;
}

bool TImportIniFile::ValueExists(const QString& section, const QString& key) const
{
    // A null default tells a missing key apart from an empty value.
    return d->ini.GetValue(enc(section).c_str(), enc(key).c_str(), nullptr) != nullptr;
}

void TImportIniFile::DeleteKey(const QString& section, const QString& key)
{
    d->ini.Delete(enc(section).c_str(), enc(key).c_str());
}

// Values with blanks at either end are written in double quotes (the file
// format trims them otherwise); reading takes one pair of enclosing quotes off.
static bool needsQuotes(const QString& v)
{
    if (v.isEmpty()) return false;
    // A value already enclosed in quotes is quoted again, so the one pair that ReadString strips
    // gives it back: "x" with its quotes is stored as ""x"" and read back as "x".
    return v.front().isSpace() || v.back().isSpace() ||
           (v.size() >= 2 && v.front() == QLatin1Char('"') && v.back() == QLatin1Char('"'));
}

QString TImportIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const char* v = d->ini.GetValue(enc(section).c_str(), enc(key).c_str(), nullptr);
    if (!v) return def;
    QString s = dec(v);
    if (s.size() >= 2 && s.front() == QLatin1Char('"') && s.back() == QLatin1Char('"')) s = s.mid(1, s.size() - 2);
    return s;
}

qint64 TImportIniFile::ReadRange(const QString& section, const QString& key, qint64 def, qint64 lo, qint64 hi) const
{
    const char* v = d->ini.GetValue(enc(section).c_str(), enc(key).c_str(), nullptr);
    if (!v) return def;
    const QString t = QString::fromUtf8(v).trimmed();
    // A missing or blank value returns def; only non-blank text is checked.
    if (t.isEmpty()) return def;
    bool ok;
    qint64 r = t.toLongLong(&ok);
    // "$FF" parses as 255. A sign after "$" is rejected, because the base-16 parse would otherwise
    // accept it.
    if (!ok && t.startsWith(QLatin1Char('$')) && t.size() > 1 && t[1] != QLatin1Char('-') && t[1] != QLatin1Char('+'))
        r = t.mid(1).toLongLong(&ok, 16);  // hexadecimal in the "$FF" form
    // Unparsable text and values outside lo..hi both throw with the section, key, text and bounds,
    // instead of clamping.
    if (!ok || r < lo || r > hi)
        throw EImportError(ImportFmt(STemplateNumber, {section, key, t, QString::number(lo), QString::number(hi)}));
    return r;
}

qint64 TImportIniFile::ReadInt64(const QString& section, const QString& key, qint64 def) const
{
    return ReadRange(section, key, def, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

int TImportIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    return int(ReadRange(section, key, def, INT_MIN, INT_MAX));
}

bool TImportIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero integer is true; text such as "yes" throws through ReadRange.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QChar TImportIniFile::ReadChar(const QString& section, const QString& key, QChar current) const
{
    const char* v = d->ini.GetValue(enc(section).c_str(), enc(key).c_str(), nullptr);
    if (!v) return current;
    return DecodeChar(dec(v), current);
}

void TImportIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString stored = needsQuotes(value) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
    // The true flag replaces an existing value rather than adding a second key.
    d->ini.SetValue(enc(section).c_str(), enc(key).c_str(), enc(stored).c_str(), nullptr, true);
}

void TImportIniFile::WriteInteger(const QString& section, const QString& key, qint64 value)
{
    WriteString(section, key, QString::number(value));
}

void TImportIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TImportIniFile::WriteChar(const QString& section, const QString& key, QChar value)
{
    WriteString(section, key, EncodeChar(value));
}

QString TImportIniFile::EncodeChar(QChar c)
{
    ushort u = c.unicode();
    // Codes 33 to 127 are written as themselves. Everything else becomes "#" plus the decimal
    // code: a space gives "#32", a TAB "#9".
    if (u >= 33 && u <= 127) return QString(c);
    return QStringLiteral("#%1").arg(u);
}

QChar TImportIniFile::DecodeChar(const QString& text, QChar current)
{
    if (text.isEmpty()) return current;
    // A one-character text is that character, so "#" alone decodes to '#'.
    if (text.size() == 1) return text[0];
    if (text[0] == QLatin1Char('#')) {
        bool ok;
        int code = text.mid(1).toInt(&ok);
        // "#9" gives TAB. A number that does not parse or is beyond 0xFFFF gives QChar(0), not
        // current.
        return ok && code >= 0 && code <= 0xFFFF ? QChar((ushort)code) : QChar(0);
    }
    // Longer text without a leading "#" keeps the current character.
    return current;
}
