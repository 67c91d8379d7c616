// The number and date formats an import proposes and suggests: the short
// date formats (each with its date separator) that the sniffer picks from
// and that the check before writing tries on values that fail.
#pragma once

#include "import/common/ImportFormats.h"

#include <QChar>
#include <QString>

#include <vector>

struct TSniffDateFormat {
    QString Format;
    QChar Separator;
};

// In the order they are preferred: "d.M.yyyy", "yyyy-MM-dd", "d/M/yyyy",
// "M/d/yyyy", "d-M-yyyy", "yyyy/MM/dd", "yyyy.MM.dd".
const std::vector<TSniffDateFormat>& vaccoraSniffDateFormats();

// The formats with another decimal separator; the thousand separator
// becomes the no-break space when it was that character.
TImportFormats vaccoraWithDecimalSeparator(TImportFormats formats, QChar decimal);
// The formats with another short date format and date separator.
TImportFormats vaccoraWithDateFormat(TImportFormats formats, const TSniffDateFormat& date);
