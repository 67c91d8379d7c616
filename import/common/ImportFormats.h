// The base formats of an import: separators, date and time formats and the
// boolean and null words, handed to every reader and conversion explicitly
// (no process-wide locale).
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

struct TImportFormats {
    TImportFormats();  // the system values: ".", ",", "M/d/yyyy", "/", "h:mm AMPM", ":"
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QChar DateSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar TimeSeparator;
    QStringList BooleanTrue;
    QStringList BooleanFalse;
    QStringList NullValues;

    // The program's configuration: ".", no-break space, "d.M.yyyy",
    // "d. MMMM yyyy", ".", "h:mm", "h:mm:ss", ":", True/False/Null.
    static TImportFormats ProgramDefaults();
    bool operator==(const TImportFormats&) const = default;
};
