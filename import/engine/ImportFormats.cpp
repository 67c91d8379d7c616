/*
 * Implements the field-format helpers and the import row. A format list is searched linearly by
 * name, ignoring case. A row keeps its columns in a vector with two hashes beside it: name to
 * column index, and name to map line. The hashes are filled only by Add and emptied only by Clear,
 * so those two must be the only way columns come and go.
 */
#include "import/engine/ImportEngine.h"

QString TImportReplacement::DisplayName() const { return ImportFmt(SReplacementDisplay, {TextToFind, ReplaceWith}); }

bool TImportFieldFormat::IsEmpty() const
{
    // FieldName is left out, so a format that carries only its name counts as empty.
    return GeneratorValue == 0 && GeneratorStep == 0 && ConstantValue.isEmpty() && NullValue.isEmpty() &&
           DefaultValue.isEmpty() && LeftQuote.isEmpty() && RightQuote.isEmpty() && QuoteAction == qaNone &&
           CharCase == iccNone && CharSet == icsNone && Replacements.empty() && Functions == ifNone && Script.isEmpty();
}

TImportFieldFormat* TImportFieldFormats::Find(const QString& fieldName)
{
    // The first match wins. Add does not check for an existing name, so a later entry with the
    // same name is never found here.
    for (auto& f : Items)
        if (f.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

const TImportFieldFormat* TImportFieldFormats::Find(const QString& fieldName) const
{
    return const_cast<TImportFieldFormats*>(this)->Find(fieldName);
}

TImportFieldFormat& TImportFieldFormats::Add(const QString& fieldName)
{
    Items.emplace_back();
    Items.back().FieldName = fieldName;
    return Items.back();
}

// ---------------------------------------------------------------------------

TImportCol* TImportRow::ColByName(const QString& name)
{
    auto it = m_byName.constFind(name);
    // The pointer points into m_cols, and a later Add may reallocate the vector, so it must not be
    // kept across Add or Clear. Lookup is by exact case, unlike the field formats.
    return it == m_byName.constEnd() ? nullptr : &m_cols[*it];
}

const TImportCol* TImportRow::ColByName(const QString& name) const
{
    auto it = m_byName.constFind(name);
    return it == m_byName.constEnd() ? nullptr : &m_cols[*it];
}

int TImportRow::MapIndex(const QString& name) const { return m_mapIndex.value(name, -1); }

void TImportRow::ClearValues()
{
    for (auto& c : m_cols) c.Value.clear();
}

bool TImportRow::SetValue(const QString& name, const QString& value)
{
    TImportCol* c = ColByName(name);
    if (!c) return false;
    c->Value = value;
    return true;
}

QString TImportRow::Value(const QString& name) const
{
    const TImportCol* c = ColByName(name);
    return c ? c->Value : QString();
}

void TImportRow::Clear(int expectedCount)
{
    m_cols.clear();
    m_byName.clear();
    m_mapIndex.clear();
    m_cols.reserve(expectedCount);
    m_byName.reserve(expectedCount);
    m_mapIndex.reserve(expectedCount);
}

TImportCol& TImportRow::Add(const QString& name, int destinationIndex, int mapIndex)
{
    // QHash::insert replaces an existing key, so a duplicate name makes ColByName and MapIndex
    // find the later column.
    m_cols.push_back(TImportCol {name, QString(), destinationIndex, false, mapIndex});
    m_byName.insert(name, (int)m_cols.size() - 1);
    // Columns without a map line get no entry; MapIndex then falls back to -1, the same as for an
    // unknown name.
    if (mapIndex >= 0) m_mapIndex.insert(name, mapIndex);
    return m_cols.back();
}
