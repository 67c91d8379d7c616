// A text import set up from its file alone: the sniffer's proposal put into
// the setup's CSV or TXT kind (delimiter, quote, encoding, lines to skip),
// its base formats (decimal separator, date format), and a map that pairs
// the destination fields with the file's columns by name (by position when
// the file has no names). The command line's import without a template
// uses it; the wizard's pages may start from it.
#pragma once

#include "import/engine/ImportSetup.h"
#include "import/sources/text/TextSniffer.h"

#include <QStringList>

#include <vector>

struct TTextGuess {
    TTextSniff Sniff;
    // The file's columns: their names, or "1", "2", ... without a header.
    QStringList Columns;
    // Per destination field (the order of `fields`), its column or -1.
    std::vector<int> Pairs;
};

// Sniffs setup.FileName for setup.Kind (aiCSV or aiTXT) and puts the result
// into the setup, replacing the kind's map. `desktop` is what the sniffer
// keeps where the file does not tell. Throws EImportError for another kind
// and when the file cannot be read.
TTextGuess vaccoraGuessTextSetup(TImportSetup& setup, const QStringList& fields, const TImportFormats& desktop);

// What the guess chose, as lines for a person: the kind and encoding, the
// delimiter and quote, the names, the formats and the map.
QStringList vaccoraDescribeTextGuess(const TImportSetup& setup, const TTextGuess& guess, const QStringList& fields);
