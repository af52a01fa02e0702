#include "platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
TEST (EnvNumber, ReadsPlainNumbersAndFallsBackOnAnythingElse)
{
    constexpr const char* name = "TROBE_ENV_TEST_NUMBER";
    struct Case
    {
        std::string text;
        double expected;
    };
    const Case cases[]{
        {"48000", 48000.0},
        {" +2.5 ", 2.5},
        {"-3", -3.0},
        {"1e5", 100000.0},
        {"1e+5", 100000.0},
        {"++5", 7.0},
        {"", 7.0},
        {"12abc", 7.0},
        {"1e400", 7.0},
        {"nan", 7.0},
        {"--1", 7.0},
        // Past any int or double: refused without reaching an overflowing reader.
        {std::string (400, '9'), 7.0},
        {"-2147483648", -2147483648.0},
    };
    for (const auto& c : cases)
    {
        // Appended, not `"\"" + text`: GCC 12 reports a false -Wstringop-overflow on that insert.
        SCOPED_TRACE (std::string ("\"").append (c.text, 0, 20).append ("\""));
        ::setenv (name, c.text.c_str(), 1);
        EXPECT_DOUBLE_EQ (trobe::platform::envNumber (name, 7.0), c.expected);
    }
    ::unsetenv (name);
    EXPECT_DOUBLE_EQ (trobe::platform::envNumber (name, 7.0), 7.0);
}
} // namespace
