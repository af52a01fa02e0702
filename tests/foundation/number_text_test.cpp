/*
 * Checks the two strict number readers, readDecimal and readInteger, which return an empty
 * optional for text they refuse instead of a partial or clamped value. Each call passes its own
 * lower and upper bound, and a value equal to a bound is accepted.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/number_text.h"

namespace number_text_test
{
namespace
{
constexpr double kMax = std::numeric_limits<double>::max();

TEST (NumberText, DecimalsAreReadOnlyAsWeWriteThem)
{
    struct Case
    {
        const char* name;
        juce::String text;
        double lo, hi;
        std::optional<double> expected;
    };
    // Length is a rule of its own: forty ones read as about 1.11e39, while forty-one are refused
    // although a double could hold them. Values outside the bounds are refused, not limited: -6.5
    // with a lower bound of -6 gives nothing.
    const Case cases[] = {
        { "plain", "2.5", -kMax, kMax, 2.5 },
        { "blanks and a sign", "  -0.125 ", -kMax, kMax, -0.125 },
        { "leading plus", "+3", -kMax, kMax, 3.0 },
        { "exponent", "1.5e-05", -kMax, kMax, 1.5e-05 },
        { "no leading digit", ".5", -kMax, kMax, 0.5 },
        { "forty digits", juce::String::repeatedString ("1", 40), -kMax, kMax, 1.1111111111111111e39 },
        { "forty-one digits", juce::String::repeatedString ("1", 41), -kMax, kMax, std::nullopt },
        { "a long run of zeros", "0." + juce::String::repeatedString ("0", 4000) + "1", -kMax, kMax, std::nullopt },
        { "four exponent digits", "1e1000", -kMax, kMax, std::nullopt },
        { "beyond a double", "1e400", -kMax, kMax, std::nullopt },
        { "nan", "nan", -kMax, kMax, std::nullopt },
        { "infinity", "inf", -kMax, kMax, std::nullopt },
        { "trailing text", "12abc", -kMax, kMax, std::nullopt },
        { "two numbers", "1,2", -kMax, kMax, std::nullopt },
        { "a sign alone", "-", -kMax, kMax, std::nullopt },
        { "empty", "", -kMax, kMax, std::nullopt },
        { "not ASCII", juce::String::fromUTF8 ("\xd9\xa3"), -kMax, kMax, std::nullopt },
        { "below the range", "-6.5", -6.0, 6.0, std::nullopt },
        { "at the range's end", "6", -6.0, 6.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = trobe::readDecimal (c.text, c.lo, c.hi);
        // This must stop the test on a mismatch, because the next line dereferences both optionals
        // once v has a value.
        ASSERT_EQ (v.has_value(), c.expected.has_value());
        if (v) EXPECT_DOUBLE_EQ (*v, *c.expected);
    }
}

TEST (NumberText, IntegersHaveAtMostNineteenDigits)
{
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ (trobe::readInteger ("9223372036854775807", lo, hi), hi);
    EXPECT_EQ (trobe::readInteger ("-42", lo, hi), -42);
    // This text also has nineteen digits, so counting digits is not enough; the reader must notice
    // the overflow itself.
    EXPECT_FALSE (trobe::readInteger ("9223372036854775808", lo, hi)) << "one past the largest";
    EXPECT_FALSE (trobe::readInteger (juce::String::repeatedString ("9", 400), lo, hi));
    EXPECT_FALSE (trobe::readInteger ("1.0", lo, hi));
    EXPECT_FALSE (trobe::readInteger ("7", 0, 5));
}
} // namespace
} // namespace number_text_test
