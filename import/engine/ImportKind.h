// Source kinds: one descriptor per kind holds every fact the generic parts
// of the import need - the engine factory, the wizard's caption, extensions,
// filter and order, the template sections and the typed option keys (from
// which the template reader and writer, the engine's ApplyOptions and the
// wizard pages all work), the map-line filter, the mapping page's usability
// rule, the controls the kind puts on the wizard's first page and its page
// count. A source family registers its kinds next to its engine factories;
// the setup, the templates, the wizard and the command line ask the registry.
#pragma once

#include "import/engine/ImportEngine.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Option keys shared by several kinds.
namespace ImportOption {
inline const QString SkipLines = QStringLiteral("SkipLines");
inline const QString SkipRows = QStringLiteral("SkipRows");
inline const QString Encoding = QStringLiteral("Encoding");
// The first row (after the skipped ones) holds the column names: it names the
// columns for mapping by name and is not imported.
inline const QString FirstRowNames = QStringLiteral("FirstRowNames");
}  // namespace ImportOption

using TImportEngineFactory = std::function<std::unique_ptr<TImportEngine>()>;

enum class TImportOptionType {
    Integer,  // "12"; the template key is an integer
    Bool,  // "1" / "0"
    Char,  // one character, possibly QChar(0); the template's "#n" form
    Text,  // any text
    Lines  // lines joined by '\n'; in templates a section of its own, keys Line_0, Line_1, ...
};

// A control the kind puts on the wizard's first page for an option key
// (shown for every kind, enabled for its own).
enum class TFirstPageControl {
    None,
    Choice,  // a drop-down list of Choices
    EditableChoice,  // a drop-down list that also takes a typed value
    Password  // a masked line
};

struct TImportOptionKey {
    QString Name;  // key of TImportOptions, of ApplyOptions and (unless TemplateKey says) of the template
    TImportOptionType Type = TImportOptionType::Integer;
    QString Default;  // text form: "0", "1", ",", "Sheet1"
    // Key in the kind's option section; empty: Name.
    QString TemplateKey;
    // Whether templates keep the option.
    bool InTemplate = true;
    // A template without the key keeps the current value (else the default).
    bool KeepWhenMissing = false;
    // Written to templates only when this holds (null: always).
    std::function<bool(const TImportOptions&)> WriteIf;
    // Lines: the template section holding them.
    QString LinesSection;
    // Text: the form templates keep (a scrambled password, say) and its
    // reverse (null: the text as it stands).
    std::function<QString(const QString&)> ToTemplate, FromTemplate;
    // Keys of older templates, read when the template lacks templateKey().
    QStringList ReadAlso;

    // The control on the wizard's first page.
    TFirstPageControl Control = TFirstPageControl::None;
    QString Caption;  // the control's label
    QList<QPair<QString, QString>> Choices;  // shown text and value ("TAB", "\t")
    bool Required = false;  // Next stays disabled while the value is empty

    QString templateKey() const { return TemplateKey.isEmpty() ? Name : TemplateKey; }
};

// A key of the given type and default (the other fields at theirs).
inline TImportOptionKey vaccoraOptionKey(const QString& name, TImportOptionType type, const QString& def,
                                         const QString& templateKey = QString(), bool keepWhenMissing = false)
{
    TImportOptionKey k;
    k.Name = name;
    k.Type = type;
    k.Default = def;
    k.TemplateKey = templateKey;
    k.KeepWhenMissing = keepWhenMissing;
    return k;
}

// The "FirstRowNames" switch of kinds with a header row; written to
// templates only when on, so templates without it stay as they were.
inline TImportOptionKey vaccoraFirstRowNamesKey()
{
    TImportOptionKey k = vaccoraOptionKey(ImportOption::FirstRowNames, TImportOptionType::Bool, QStringLiteral("0"));
    k.WriteIf = [](const TImportOptions& o) { return o.value(ImportOption::FirstRowNames) == QLatin1String("1"); };
    return k;
}
inline bool vaccoraFirstRowNames(const TImportOptions& o)
{
    return o.value(ImportOption::FirstRowNames) == QLatin1String("1");
}
inline void vaccoraSetFirstRowNames(TImportOptions& o, bool on)
{
    o.insert(ImportOption::FirstRowNames, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// How the wizard shows a kind's mapping. Custom pages are registered with
// vaccoraRegisterWizardPage; the two reusable ones are configured by the
// descriptor alone.
enum class TImportPageStyle {
    Custom,  // a page of the kind's own (XLS ranges, fixed-width ruler)
    PreviewGrid,  // destination fields and a grid of the first rows; a column number per field
    PairLists  // destination fields, source fields and the pairs "field = source"
};

class TImportSetup;

struct TImportKind {
    TAllowedImport Id = aiXLS;
    QString Caption;  // "CSV file": the wizard's radio caption and the command line's name
    QStringList Extensions;  // ".csv"; the first is put in by the wizard, all are accepted
    QString Filter;  // "CSV files (*.csv)|*.csv|All files (*.*)|*.*"
    int Preference = 100;  // lower first: the wizard starts on the first allowed kind
    TImportEngineFactory Factory;

    // Templates: the map section (field = locator) and the option section.
    QString MapSection;
    QString OptionSection;
    // Map lines written as MapLinePrefix<n> = "field=locator" instead of
    // field = locator (XML documents, whose fields may repeat).
    QString MapLinePrefix;
    // The option keys in template order; the map is written after the first
    // MapPosition of them.
    std::vector<TImportOptionKey> Options;
    int MapPosition = 0;

    // Whether a map entry is written to templates and handed to the engine
    // (null: a locator that is not blank).
    std::function<bool(const QString& locator)> MapLineFilter;
    // Whether the mapping page counts as usable, given the kind's options and
    // its filtered map lines (null: at least one map line).
    std::function<bool(const TImportOptions&, const QStringList& mapLines)> MappingUsable;

    // Wizard pages between the first page and the formats page.
    int PageCount = 1;
    TImportPageStyle PageStyle = TImportPageStyle::Custom;
    // PreviewGrid: the first rows of the file as cells, at most `rows` of
    // them (the skipped rows included); throws EImportError. The locator of
    // a preview column (0-based; null: its number from 1, "1", "2", ...).
    std::function<std::vector<QStringList>(const TImportSetup&, int rows)> PreviewRows;
    std::function<QString(int column)> ColumnLocator;
    // PairLists: the source's field names (throws EImportError).
    std::function<QStringList(const TImportSetup&)> SourceFields;
    // The wizard page's skip box: the option key it edits (empty: none) and
    // its caption ("Skip line(s)", "Skip row(s)").
    QString SkipOption = ImportOption::SkipLines;
    QString SkipCaption = QStringLiteral("Skip line(s)");

    const TImportOptionKey* Option(const QString& name) const;
    // Every option at its default.
    TImportOptions DefaultOptions() const;
    bool MapLineKept(const QString& locator) const;
};

// Registers (or replaces) a kind. Call at start-up, before any import.
void vaccoraRegisterImportKind(TImportKind kind);
// The registered kind; nullptr when its source is not built.
const TImportKind* vaccoraImportKind(TAllowedImport id);
// Registered kinds in the order of preference.
std::vector<const TImportKind*> vaccoraImportKinds();
// A new engine object of the kind; nullptr when that source is not built.
std::unique_ptr<TImportEngine> vaccoraCreateImportSource(TAllowedImport kind);
// Display name of a kind ("MS Excel", "CSV file", ...), also for kinds
// whose source is not built.
QString vaccoraImportKindCaption(TAllowedImport kind);

// Registers every source family built into the program (generated from the
// families' CMake registrations). Called once by the program's shells.
void vaccoraRegisterImportSources();

// Typed reading of an option value; false when absent or not of the type.
bool vaccoraOptionInt(const TImportOptions& options, const QString& key, int& value);
bool vaccoraOptionChar(const TImportOptions& options, const QString& key, QChar& value);  // empty: QChar(0)
