// Small text routines every reader shares.
#pragma once

#include <QStringView>

// The text without leading and trailing blanks and control characters
// (codes 0-32), the trim of AutoTrimValue and of the blank-line tests.
inline QStringView vaccoraTrimBlank(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32) ++b;
    while (e > b && text[e - 1].unicode() <= 32) --e;
    return text.mid(b, e - b);
}
