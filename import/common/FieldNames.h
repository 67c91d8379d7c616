// Matching of field names between a source and the destination: a key that
// ignores letter case, blanks and diacritics, and the pairing of
// destination fields with source columns that "Auto fill" and the command
// line use.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The comparison key of a name: its letters without diacritics (canonical
// decomposition, combining marks dropped, and the letters that have no
// decomposition: "ł" "đ" "ø" "ß" ...), case-folded, with blanks, "_", "-"
// and "." left out. "Laktace den", "LAKTACE_DEN" and "laktace-den" share
// one key; "Dojivost (kg)" keeps its brackets.
QString vaccoraFieldNameKey(QStringView name);

// Pairs destination fields with source columns. The result has one entry
// per destination field: the index of its source column, -1 when none.
// 1. By name: in destination order, a field takes the first source column
//    whose key equals its own and that no earlier field has taken.
//    Names whose key is empty match nothing.
// 2. By position, only when `byPosition`: a field still without a column
//    takes the source column of its own position (field i, column i) when
//    that column exists and is still free.
// The command line passes byPosition = false when the source has names, so
// that a column whose name matches no field stays unmapped rather than
// being guessed; the wizard's Auto fill passes true.
std::vector<int> vaccoraPairFieldNames(const QStringList& destination, const QStringList& source,
                                       bool byPosition = true);
