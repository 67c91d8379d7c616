// Name keys and the pairing of destination fields with source columns.
#include "import/common/FieldNames.h"

#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 so the literals with diacritics decode correctly.
QString q(const char* s) { return QString::fromUtf8(s); }

TEST(FieldNames, KeyIgnoresCaseBlanksAndDiacritics)
{
    // For each row, same states whether the two names must yield equal keys. Only equality is
    // checked, never the key text.
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"FARMA", "farma", true},
        {"Bílkovina", "BILKOVINA", true},
        {"LAKTOZA", "Laktóza", true},
        {"LAKTACE_DEN", "Laktace den", true},
        {"LAKTACE_DEN", " laktace-den ", true},
        {"MOČOVINA", "mocovina", true},
        {"Dojivost (kg)", "DOJIVOST", false},  // a unit in brackets is more than the name
        {"Łódź", "lodz", true},
        {"Straße", "STRASSE", true},
        {"SB", "S B", true},
        {"DATUM", "DATUM2", false},
        {"ŘÍJEN", "rijen", true},
        {"", "_", true},  // both empty: the pairing matches neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(vaccoraFieldNameKey(q(c.a)) == vaccoraFieldNameKey(q(c.b)), c.same);
    }
}

TEST(FieldNames, PairsByNameThenByPosition)
{
    // These are the eleven destination fields. Each pairs vector below has one entry per field, in
    // this order, holding the chosen source column or -1.
    const QStringList ku = {"FARMA",     "DATUM", "LAKTACE",  "LAKTACE_DEN", "DOJIVOST", "TUK",
                            "BILKOVINA", "SB",    "MOCOVINA", "DOJNICE",     "LAKTOZA"};
    // In the first case, FARMA gets column 2 because "Farma" is there. LAKTACE gets -1 by position
    // because column 2 is already taken. DOJIVOST and TUK lose columns 4 and 5 to BILKOVINA and
    // LAKTACE_DEN. MOCOVINA gets -1 because the source has only six columns.
    struct {
        const char* name;
        QStringList source;
        bool byPosition;
        std::vector<int> pairs;  // per KU field
    } cases[] = {
        {"names in another order and spelling",
         {q("Dojnice"), q("Datum"), q("Farma"), q("SB"), q("Bílkovina"), q("Laktace den")},
         true,
         {2, 1, -1, 5, -1, -1, 4, 3, -1, 0, -1}},
        {"no names match: position, as far as the source goes",
         {"A", "B", "C"},
         true,
         {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"the rest by position where that column is free",
         {"X", "datum", "Y"},
         true,
         {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"a taken column is not given twice", {"DATUM", "FARMA"}, true, {1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"names only: an unknown name stays unmapped",
         {"FARMA", "Cow", "SB"},
         false,
         {0, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1}},
        {"the same name twice: the first column", {"SB", "sb"}, false, {-1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1}},
        {"blank names match nothing", {"", " ", "TUK"}, false, {-1, -1, -1, -1, -1, 2, -1, -1, -1, -1, -1}},
        {"an empty source", {}, true, std::vector<int>(11, -1)},
    };
    // In the third case, DATUM is matched by name to column 1, and FARMA and LAKTACE fall back to
    // the free columns 0 and 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vaccoraPairFieldNames(ku, c.source, c.byPosition), c.pairs);
    }
}

}  // namespace
