/*
 * Implements the setup's map editing, template writing and reading, and engine configuration.
 * Templates are written in a fixed order: FIRST_STEP, the kind's option keys with the map inserted
 * at MapPosition, base and field formats, LAST_STEP, then KeyColumns; reading mirrors it and
 * checks the kind number first. The registered descriptor drives which sections and keys the
 * current kind uses, and the component switches decide which LAST_STEP and FIRST_STEP flags come
 * from the file. Field names read from templates pass through acceptsField and destinationName, so
 * only destination fields survive, in their own spelling.
 */
#include "import/engine/ImportSetup.h"

#include "import/engine/ImportIni.h"
#include "import/engine/ImportKind.h"
#include "import/engine/TemplateSections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Section and key names as Latin-1 QStrings.
QString S(const char* s) { return QString::fromLatin1(s); }

QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

const QString kLinePrefix = QStringLiteral("Line_");

// One option of a kind's section, as the template holds it.
void writeOption(TImportIniFile& ini, const QString& section, const TImportOptionKey& key, const TImportOptions& o)
{
    // An option missing from `o` is written at the descriptor's Default.
    if (!key.InTemplate || (key.WriteIf && !key.WriteIf(o))) return;
    const QString value = o.value(key.Name, key.Default);
    switch (key.Type) {
    case TImportOptionType::Integer:
        ini.WriteInteger(section, key.templateKey(), value.toInt());
        break;
    case TImportOptionType::Bool:
        // Non-numeric text gives toInt 0, so it is written as false; "2" is written as true.
        ini.WriteBool(section, key.templateKey(), value.toInt() != 0);
        break;
    case TImportOptionType::Char: {
        // An empty value falls back to the default's first character, then to QChar(0) when the
        // default is empty too.
        const QString v = value.isEmpty() ? key.Default : value;
        ini.WriteChar(section, key.templateKey(), v.isEmpty() ? QChar(0) : v[0]);
        break;
    }
    case TImportOptionType::Text:
        ini.WriteString(section, key.templateKey(), key.ToTemplate ? key.ToTemplate(value) : value);
        break;
    case TImportOptionType::Lines: {
        // An empty value writes no Line_0, which reading turns back into an empty value.
        if (value.isEmpty()) break;
        const QStringList lines = value.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            ini.WriteString(key.LinesSection, kLinePrefix + QString::number(i), lines[i]);
        break;
    }
    }
}

void readOption(const TImportIniFile& ini, const QString& section, const TImportOptionKey& key, TImportOptions& o)
{
    if (!key.InTemplate) return;
    const QString current = o.value(key.Name, key.Default);
    // KeepWhenMissing falls back to the option's present value (or its default when unset);
    // otherwise always to the descriptor's default.
    const QString& fallback = key.KeepWhenMissing ? current : key.Default;
    QString name = key.templateKey();
    // An older key is used only while the current name is absent, so the first listed older key
    // that exists wins; once found, later ones are skipped.
    for (const QString& older : key.ReadAlso)
        if (!ini.ValueExists(section, name) && ini.ValueExists(section, older)) name = older;
    switch (key.Type) {
    case TImportOptionType::Integer:
        o.insert(key.Name, QString::number(ini.ReadInteger(section, name, fallback.toInt())));
        break;
    case TImportOptionType::Bool:
        o.insert(key.Name, boolText(ini.ReadBool(section, name, fallback.toInt() != 0)));
        break;
    case TImportOptionType::Char: {
        // a kept value follows the file's text as it stands; a default one
        // the unquoted text
        const QChar f = fallback.isEmpty() ? QChar(0) : fallback[0];
        const QChar c = key.KeepWhenMissing ? ini.ReadChar(section, name, f)
                                            : TImportIniFile::DecodeChar(ini.ReadString(section, name, QString()), f);
        o.insert(key.Name, QString(c));
        break;
    }
    case TImportOptionType::Text: {
        const QString text = ini.ReadString(section, name, fallback);
        // FromTemplate runs only on a value taken from the file; a missing key uses the fallback,
        // which is already in option form.
        o.insert(key.Name, key.FromTemplate && ini.ValueExists(section, name) ? key.FromTemplate(text) : text);
        break;
    }
    case TImportOptionType::Lines: {
        QStringList lines;
        // Lines are read from Line_0 up to the first gap: Line_0, Line_1, Line_3 give two lines,
        // and no Line_0 gives an empty value even with KeepWhenMissing.
        for (int i = 0;; ++i) {
            const QString k = kLinePrefix + QString::number(i);
            if (!ini.ValueExists(key.LinesSection, k)) break;
            lines << ini.ReadString(key.LinesSection, k, QString());
        }
        o.insert(key.Name, lines.join(QLatin1Char('\n')));
        break;
    }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

QString TImportKindSetup::Locator(const QString& field) const
{
    // Field names match ignoring case; the first match wins.
    for (const auto& p : Map)
        if (p.first.compare(field, Qt::CaseInsensitive) == 0) return p.second;
    return QString();
}

void TImportKindSetup::SetLocator(const QString& field, const QString& locator)
{
    for (auto it = Map.begin(); it != Map.end(); ++it) {
        if (it->first.compare(field, Qt::CaseInsensitive) == 0) {
            // The loop returns right after erase because the iterator is invalid afterwards; an
            // empty locator removes the entry, other entries keep their order, and a new field
            // goes to the end.
            if (locator.isEmpty())
                Map.erase(it);
            else
                it->second = locator;
            return;
        }
    }
    if (!locator.isEmpty()) Map.emplace_back(field, locator);
}

TImportSetup::TImportSetup()
{
    Formats = TImportFormats::ProgramDefaults();
    CommitAfterDone = true;
    // Only registered kinds get default options; the others start with empty option sets.
    for (const TImportKind* k : vaccoraImportKinds()) Kinds[k->Id].Options = k->DefaultOptions();
}

bool TImportSetup::acceptsField(const QString& name) const
{
    return DestinationFields.isEmpty() || DestinationFields.contains(name, Qt::CaseInsensitive);
}

QString TImportSetup::destinationName(const QString& name) const
{
    for (const QString& f : DestinationFields)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return f;
    return name;
}

QStringList TImportSetup::MapLines() const
{
    QStringList lines;
    const TImportKind* kind = vaccoraImportKind(Kind);
    if (!kind) return lines;
    for (const auto& p : Current().Map)
        if (kind->MapLineKept(p.second)) lines << p.first + QLatin1Char('=') + p.second.trimmed();
    return lines;
}

bool TImportSetup::MappingUsable() const
{
    const TImportKind* kind = vaccoraImportKind(Kind);
    if (!kind) return false;
    const QStringList lines = MapLines();
    // An unregistered kind is never usable.
    return kind->MappingUsable ? kind->MappingUsable(Current().Options, lines) : !lines.isEmpty();
}

// ---- saving -----------------------------------------------------------------------

void TImportSetup::SaveTemplate(const QString& fileName) const
{
    // A blank name returns without touching any file.
    if (fileName.trimmed().isEmpty()) return;
    TImportIniFile ini(fileName);
    ini.Clear();
    WriteTemplate(ini);
    ini.SaveAs(fileName);
}

void TImportSetup::WriteTemplate(TImportIniFile& ini) const
{
    const QString first = S("FIRST_STEP");
    ini.WriteInteger(first, S("ImportType"), (int)Kind);
    ini.WriteString(first, S("FileName"), FileName);
    ini.WriteBool(first, S("GoToLastPage"), GoToLastPage);
    ini.WriteBool(first, S("AutoSaveTemplate"), AutoSaveTemplate);

    if (const TImportKind* kind = vaccoraImportKind(Kind)) {
        const TImportKindSetup& k = Current();
        auto writeMap = [&] {
            // Only kept lines are numbered, so prefixed keys run from 0 without gaps.
            int n = 0;
            for (const auto& p : k.Map) {
                if (!kind->MapLineKept(p.second)) continue;
                if (kind->MapLinePrefix.isEmpty())
                    ini.WriteString(kind->MapSection, p.first, p.second);
                else
                    ini.WriteString(kind->MapSection, kind->MapLinePrefix + QString::number(n++),
                                    p.first + QLatin1Char('=') + p.second);
            }
        };
        const int keys = (int)kind->Options.size();
        // The loop runs once past the last key so that MapPosition equal to the key count puts the
        // map after every option; 0 puts it first.
        for (int i = 0; i <= keys; ++i) {
            if (i == kind->MapPosition) writeMap();
            if (i < keys) writeOption(ini, kind->OptionSection, kind->Options[i], k.Options);
        }
    }

    vaccoraWriteBaseFormats(ini, Formats);
    vaccoraWriteFieldFormats(ini, FieldFormats);

    const QString last = S("LAST_STEP");
    ini.WriteBool(last, S("CommitAfterDone"), CommitAfterDone);
    ini.WriteInteger(last, S("CommitRecCount"), CommitRecCount);
    ini.WriteInteger(last, S("ImportRecCount"), ImportRecCount);
    ini.WriteBool(last, S("CloseAfterImport"), CloseAfterImport);
    ini.WriteBool(last, S("EnableErrorLog"), ErrorLog);
    ini.WriteString(last, S("ErrorLogFileName"), ErrorLogFileName);
    ini.WriteBool(last, S("RewriteErrorLogFile"), RewriteErrorLogFile);
    ini.WriteBool(last, S("ShowErrorLog"), ShowErrorLog);
    ini.WriteBool(last, S("AutoTrimValue"), AutoTrimValue);
    ini.WriteBool(last, S("ImportEmptyRows"), ImportEmptyRows);
    ini.WriteInteger(last, S("ImportMode"), (int)ImportMode);
    ini.WriteInteger(last, S("AddType"), (int)AddType);
    // Key columns are stored as key names with empty values; reading takes only the names.
    for (const QString& k : KeyColumns) ini.WriteString(S("KeyColumns"), k, QString());
}

// ---- loading -------------------------------------------------------------------------

void TImportSetup::LoadTemplate(const QString& fileName)
{
    // Checked first because the INI object loads only an existing file and would otherwise read as
    // an empty template.
    if (!QFileInfo(fileName).isFile()) throw EImportError(ImportFmt(SFileDoesNotExist, {fileName}));
    TImportIniFile ini(fileName);
    ReadTemplate(ini);
}

void TImportSetup::ReadTemplate(const TImportIniFile& ini)
{
    const QString first = S("FIRST_STEP");
    FileName = ini.ReadString(first, S("FileName"), FileName);
    // With the component switch on, the file is ignored and the field kept; off, the file decides
    // and a missing key gives false rather than the current value.
    if (!Component.GoToLastPage) GoToLastPage = ini.ReadBool(first, S("GoToLastPage"), false);
    if (!Component.AutoSaveTemplate) AutoSaveTemplate = ini.ReadBool(first, S("AutoSaveTemplate"), false);
    // Read as 64-bit so any whole number reaches the range check; a missing key gives 0, and an
    // out-of-range type throws after FileName and the two switches were already taken.
    const qint64 type = ini.ReadInt64(first, S("ImportType"), 0);
    if (type < 0 || type >= kAllowedImportCount)
        throw EImportError(ImportFmt(SUnknownImportType, {first, QString::number(type)}));
    Kind = (TAllowedImport)type;

    if (const TImportKind* kind = vaccoraImportKind(Kind)) {
        TImportKindSetup& k = Current();
        // The current kind's map is replaced, not merged; an unregistered kind keeps its previous
        // map and options.
        k.Map.clear();
        const QString& mapSec = kind->MapSection;
        for (const QString& key : ini.Keys(mapSec)) {
            if (kind->MapLinePrefix.isEmpty()) {
                // Key is the field and value the locator; an empty value removes the field through
                // SetLocator.
                if (acceptsField(key)) k.SetLocator(destinationName(key), ini.ReadString(mapSec, key, QString()));
                continue;
            }
            // Prefixed lines split at the first '=': "Name=/a=b" gives field Name and locator
            // "/a=b"; no '=' or an empty field name skips the line.
            if (!key.startsWith(kind->MapLinePrefix, Qt::CaseInsensitive)) continue;
            const QString line = ini.ReadString(mapSec, key, QString());
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            const QString field = line.left(eq).trimmed();
            if (acceptsField(field)) k.SetLocator(destinationName(field), line.mid(eq + 1));
        }
        // Options not in the descriptor keep their values.
        for (const TImportOptionKey& key : kind->Options) readOption(ini, kind->OptionSection, key, k.Options);
    }

    vaccoraReadBaseFormats(ini, Formats);
    // Fields that are not accepted map to an empty name, accepted ones to the destination's
    // spelling.
    vaccoraReadFieldFormats(ini, FieldFormats, [this](const QString& field) {
        return acceptsField(field) ? destinationName(field) : QString();
    });

    const QString last = S("LAST_STEP");
    // These keep their present values when the key is missing, unlike the component-switched flags
    // below, which fall back to fixed defaults.
    CommitRecCount = ini.ReadInteger(last, S("CommitRecCount"), CommitRecCount);
    ImportRecCount = ini.ReadInteger(last, S("ImportRecCount"), ImportRecCount);
    ErrorLog = ini.ReadBool(last, S("EnableErrorLog"), ErrorLog);
    ErrorLogFileName = ini.ReadString(last, S("ErrorLogFileName"), ErrorLogFileName);
    AutoTrimValue = ini.ReadBool(last, S("AutoTrimValue"), AutoTrimValue);
    ImportEmptyRows = ini.ReadBool(last, S("ImportEmptyRows"), ImportEmptyRows);
    // ReadRange raises EImportError for a value outside the enumerators; min and max let the
    // AddType range hold whichever of qatAppend and qatInsert is smaller.
    ImportMode = (TImportMode)ini.ReadRange(last, S("ImportMode"), ImportMode, qimInsertAll, qimDeleteOrInsert);
    AddType = (TImportAddType)ini.ReadRange(last, S("AddType"), AddType, std::min(qatAppend, qatInsert),
                                            std::max(qatAppend, qatInsert));
    if (!Component.CommitAfterDone) CommitAfterDone = ini.ReadBool(last, S("CommitAfterDone"), false);
    if (!Component.CloseAfterImport) CloseAfterImport = ini.ReadBool(last, S("CloseAfterImport"), false);
    if (!Component.RewriteErrorLogFile) RewriteErrorLogFile = ini.ReadBool(last, S("RewriteErrorLogFile"), false);
    if (!Component.ShowErrorLog) ShowErrorLog = ini.ReadBool(last, S("ShowErrorLog"), true);

    // Replaced by the section's key names in file order.
    KeyColumns = ini.Keys(S("KeyColumns"));
}

// ---- configuring an engine ---------------------------------------------------------------

QString TImportSetup::ResolvedErrorLogFileName() const
{
    const QString& name = ErrorLogFileName;
    if (name.isEmpty()) return name;
    QFileInfo info(name);
    // Either separator counts as a folder; a name whose folder exists is used unchanged, anything
    // else keeps only its file name, e.g. "C:/none/log.txt" with a missing C:/none becomes
    // "<dir>/log.txt".
    bool hasDir = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    if (hasDir && info.absoluteDir().exists()) return name;
    // no folder, or one that does not exist: the log folder
    const QString dir = ProgramDirectory.isEmpty() ? vaccoraErrorLogFolder() : ProgramDirectory;
    return QDir(dir).filePath(info.fileName());
}

void TImportSetup::ConfigureEngine(TImportEngine& e, TIBTable* dataSet, TImportScriptEngine* scriptEngine) const
{
    // field formats: each entry replaces the engine's entry of its field, or
    // is added when it is not empty
    TImportFieldFormats fieldFormats = e.FieldFormats;
    // An empty entry still replaces an engine entry of its field, clearing it; only new empty
    // entries are dropped.
    for (const TImportFieldFormat& f : FieldFormats.Items) {
        if (TImportFieldFormat* existing = fieldFormats.Find(f.FieldName))
            *existing = f;
        else if (!f.IsEmpty())
            fieldFormats.Items.push_back(f);
    }
    // Copies the base-class part of the setup into the engine's run settings.
    e.RunSettings() = RunSettings();
    e.FieldFormats = std::move(fieldFormats);
    e.ErrorLogFileName = ResolvedErrorLogFileName();
    e.DataSet = dataSet;
    e.ScriptEngine = scriptEngine;
    e.ImportDestination = qidDataSet;
    e.GridCaptionRow = -1;
    e.GridStartRow = -1;
    e.SetFileName(FileName);
    e.ApplyOptions(Kind, Current().Options);
    // The engine gets the same filtered, trimmed lines as MapLines.
    e.Map = MapLines();
    e.ProgramDirectory = ProgramDirectory;
}
