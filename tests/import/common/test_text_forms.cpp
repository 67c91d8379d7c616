// The one module of number and date text forms. It replaced two copies (the
// engine's and the XLS reader's) that agreed on random normal doubles and on
// random patterns of the date letters both knew; the cases where they parted
// are pinned here, and the float form is checked against its definition.
#include "import/common/DateNumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The definition: 15 significant digits, trailing zeros dropped, exponent
// form below 1E-5 and from 1E15 on.
std::string reference(double v)
{
    if (v == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    std::string s(buf), digits, out;
    const size_t e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (v < 0) out = "-";
    if (exponent >= 15 || exponent < -5) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        return out + "E" + std::to_string(exponent);
    }
    if (exponent < 0) return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
    const size_t intLen = size_t(exponent) + 1;
    if (digits.size() <= intLen) return out + digits + std::string(intLen - digits.size(), '0');
    return out + digits.substr(0, intLen) + "." + digits.substr(intLen);
}

TEST(TextForms, FloatTextIsTheFifteenDigitRounding)
{
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exp10(-20, 20);
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 4) {
        case 0:
            v = std::bit_cast<double>(bits(rng));
            break;
        case 1:
            v = unit(rng) * std::pow(10.0, exp10(rng));
            break;
        case 2:
            v = std::round(unit(rng) * 1e6) / 100;
            break;
        default:
            v = double(int64_t(bits(rng) >> (i % 60)));
            break;
        }
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(vaccoraFloatToStr(v).toStdString(), reference(v)) << v;
    }
}

TEST(TextForms, FloatEdgeCases)
{
    struct Case {
        double v;
        const char* text;
    } cases[] = {{std::nan(""), "NAN"},
                 {INFINITY, "INF"},
                 {-INFINITY, "-INF"},
                 {-0.0, "0"},
                 // subnormal: the rounding, not the shortest digits that read back
                 {-1.8929486234751882e-310, "-1.89294862347519E-310"},
                 {5e-324, "4.94065645841247E-324"},
                 {999999999999999.9, "1E15"},
                 {0.000009999999999999999, "0.00001"}};
    for (const auto& c : cases) EXPECT_EQ(vaccoraFloatToStr(c.v), q(c.text)) << c.v;
    EXPECT_EQ(vaccoraFloatToStr(-1234.5, QChar(0x00B7)), QString(q("-1234")) + QChar(0x00B7) + q("5"));
}

TEST(TextForms, DateLettersWhereTheCopiesParted)
{
    TImportFormats f = TImportFormats::ProgramDefaults();
    double v;
    ASSERT_TRUE(vaccoraTryEncodeDateTime(2012, 3, 5, 14, 7, 9, 45, v));
    struct Case {
        const char* fmt;
        const char* text;
    } cases[] = {{"hh zzz mm", "14 045 03"},  // any letter after the hour ends its hold on "m"
                 {"h:mm AM/PM", "2:07 PM"},  // the marker's case follows the pattern's
                 {"h:mm am/pm", "2:07 pm"},   {"ddddd", "5.3.2012"},  // the short and long date formats
                 {"dddddd", "5. March 2012"}, {"c", "5.3.2012 14:07:09"}, {"t", "14:07"}, {"zz", "045"}};
    for (const auto& c : cases) EXPECT_EQ(vaccoraFormatDateTime(q(c.fmt), v, f), q(c.text)) << c.fmt;
}

TEST(TextForms, FormattedDateTimesParseBack)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> day(1, 73050), second(0, 86399);
    TImportFormats f = TImportFormats::ProgramDefaults();
    for (int i = 0; i < 20000; ++i) {
        const double v = day(rng) + second(rng) / 86400.0;
        const QString text = vaccoraFormatDateTime(f.ShortDateFormat + q(" ") + f.LongTimeFormat, v, f);
        double back = 0;
        ASSERT_TRUE(vaccoraTryStrToDateTime(text, f, back)) << text.toStdString();
        ASSERT_NEAR(back, v, 0.5 / 86400) << text.toStdString();
    }
}

}  // namespace
