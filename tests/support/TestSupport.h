// What the test programs share: readable QString values in failure
// messages and the fixture folder (TempDatabase.h: a fresh database).
// Leak suppressions live in tests/lsan.supp only.
#pragma once

#include <QString>

#include <ostream>

// gtest prints QString values as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A file under tests/fixtures ("xls/basic.xls").
inline QString vaccoraFixture(const QString& relative) { return QStringLiteral(VACCORA_FIXTURE_ROOT "/") + relative; }
