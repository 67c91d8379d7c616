/*
 * Keeps one owned descriptor slot per kind id, filled by vaccoraRegisterImportKind and read by the
 * lookup, list, factory and caption functions, plus small helpers on a descriptor's option keys
 * and typed readers of option values. A slot stays null until a kind with that id registers, and
 * every reader treats null as "not built". Captions fall back to a fixed table indexed by id, so
 * unregistered kinds still have a name.
 */
#include "import/engine/ImportKind.h"

#include <algorithm>
#include <array>

namespace {

// The array is a function-local static, built on the first call, so registration can run before or
// after other static objects exist.
std::array<std::unique_ptr<TImportKind>, kAllowedImportCount>& kinds()
{
    static std::array<std::unique_ptr<TImportKind>, kAllowedImportCount> k;
    return k;
}

// Names of the kinds for the wizard's list while their sources are not
// built into the program; a registered kind's caption takes their place.
const char* const kUnbuiltCaptions[kAllowedImportCount] = {"MS Excel",      "DBF",          "XML",       "Text file",
                                                           "CSV file",      "MS Access",    "HTML file", "XMLDoc",
                                                           "MS Excel 2007", "MS Word 2007", "ODS file",  "ODT file"};

}  // namespace

const TImportOptionKey* TImportKind::Option(const QString& name) const
{
    // Linear search by exact, case-sensitive name; the first key with that name wins, and nullptr
    // comes back when none matches.
    for (const TImportOptionKey& k : Options)
        if (k.Name == name) return &k;
    return nullptr;
}

TImportOptions TImportKind::DefaultOptions() const
{
    TImportOptions o;
    for (const TImportOptionKey& k : Options) o.insert(k.Name, k.Default);
    return o;
}

bool TImportKind::MapLineKept(const QString& locator) const
{
    // Without a filter a locator of only blanks, e.g. "  ", is dropped; with a filter the filter
    // alone decides and gets the untrimmed text.
    return MapLineFilter ? MapLineFilter(locator) : !locator.trimmed().isEmpty();
}

void vaccoraRegisterImportKind(TImportKind kind)
{
    // Ids outside 0..kAllowedImportCount-1 are ignored without notice; the registry owns the
    // descriptor, and registering an id again destroys the earlier one.
    if (kind.Id < 0 || kind.Id >= kAllowedImportCount) return;
    // The id is copied before the move so the index does not depend on reading `kind` after it was
    // moved from.
    const TAllowedImport id = kind.Id;
    kinds()[id] = std::make_unique<TImportKind>(std::move(kind));
}

const TImportKind* vaccoraImportKind(TAllowedImport id)
{
    if (id < 0 || id >= kAllowedImportCount) return nullptr;
    return kinds()[id].get();
}

std::vector<const TImportKind*> vaccoraImportKinds()
{
    std::vector<const TImportKind*> out;
    for (const auto& k : kinds())
        if (k) out.push_back(k.get());
    // Stable sort keeps kinds of equal Preference in id order, since the array is walked by id:
    // two kinds at the default 100 keep their id order.
    std::stable_sort(out.begin(), out.end(),
                     [](const TImportKind* a, const TImportKind* b) { return a->Preference < b->Preference; });
    return out;
}

std::unique_ptr<TImportEngine> vaccoraCreateImportSource(TAllowedImport id)
{
    const TImportKind* k = vaccoraImportKind(id);
    // Null when the kind is not registered or registered without a factory.
    return k && k->Factory ? k->Factory() : nullptr;
}

QString vaccoraImportKindCaption(TAllowedImport id)
{
    if (const TImportKind* k = vaccoraImportKind(id)) return k->Caption;
    // Order of fallback: a registered caption, then "#n" for an out-of-range id (id 15 gives
    // "#15"), then the built-in table.
    if (id < 0 || id >= kAllowedImportCount) return QStringLiteral("#%1").arg((int)id);
    return QString::fromLatin1(kUnbuiltCaptions[id]);
}

bool vaccoraOptionInt(const TImportOptions& options, const QString& key, int& value)
{
    auto it = options.constFind(key);
    if (it == options.constEnd()) return false;
    bool ok = false;
    // Empty or non-integer text fails toInt; `value` is then left as it was and false returned.
    const int v = it->toInt(&ok);
    if (ok) value = v;
    return ok;
}

bool vaccoraOptionChar(const TImportOptions& options, const QString& key, QChar& value)
{
    auto it = options.constFind(key);
    if (it == options.constEnd()) return false;
    // Empty text still counts as present and gives QChar(0); of longer text only the first
    // character is taken.
    value = it->isEmpty() ? QChar(0) : it->at(0);
    return true;
}
