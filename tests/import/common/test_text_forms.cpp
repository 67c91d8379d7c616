// The number and date text forms: the engine's and the XLS reader's copies
// give the same texts on random normal doubles and on random date-format
// patterns of the letters both know (the XLS copy rounds subnormal numbers
// from their shortest digits, and its "z" keeps a preceding hour for "m").
#include "import/engine/ImportPlatform.h"
#include "import/sources/spreadsheet/XlsFile.h"

#include <gtest/gtest.h>

#include <QDate>
#include <bit>
#include <cmath>
#include <random>

namespace {


TEST(TextForms, FloatCopiesAgree)
{
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exp10(-20, 20);
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 4) {
        case 0: v = std::bit_cast<double>(bits(rng)); break;
        case 1: v = unit(rng) * std::pow(10.0, exp10(rng)); break;
        case 2: v = std::round(unit(rng) * 1e6) / 100; break;
        default: v = double(int64_t(bits(rng) >> (i % 60))); break;
        }
        if (v != 0 && std::fabs(v) < 2.2250738585072014e-308) continue;  // subnormal
        for (QChar sep : {QChar(u'.'), QChar(u','), QChar(0x00B7)})
            ASSERT_EQ(vaccoraFloatToStr(v, sep).toStdString(), xlsFloatToText(v, sep).toStdString()) << v;
    }
}

TEST(TextForms, DateFormatCopiesAgree)
{
    const char* const tokens[] = {"d", "dd", "ddd", "dddd", "m", "mm", "mmm", "mmmm", "M", "MM", "yy", "yyyy",
                                  "h", "hh", "n", "nn", "s", "ss", "am/pm", "a/p", "ampm", "/", ":",
                                  ".", " ", "-", ",", "'lit'", "\"q\"", "x"};
    std::mt19937 rng(1212);
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1), count(1, 8);
    std::uniform_real_distribution<double> day(0, 73050), frac(0, 1);
    TImportFormats f = TImportFormats::ProgramDefaults();
    TxlsFormatSettings fs;
    for (const auto& [d, t] : {std::pair{QChar(u'.'), QChar(u':')}, std::pair{QChar(u'-'), QChar(u'.')}}) {
        f.DateSeparator = fs.DateSeparator = d;
        f.TimeSeparator = fs.TimeSeparator = t;
        for (int i = 0; i < 80000; ++i) {
            QString pattern;
            for (int k = count(rng); k > 0; --k) pattern += QLatin1String(tokens[pick(rng)]) + QLatin1Char(' ');
            const double v = std::trunc(day(rng)) + std::round(frac(rng) * 86400000.0) / 86400000.0;
            ASSERT_EQ(vaccoraFormatDateTime(pattern, v, f).toStdString(), xlsFormatDateTime(pattern, v, fs).toStdString()) << pattern.toStdString() << " " << v;
        }
    }
}

}  // namespace
