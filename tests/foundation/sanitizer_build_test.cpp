#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "tests/support/scoped_env.h"

// The address build's undefined-behaviour checks must stop at a float-to-integer conversion out
// of range: an index worked out from a NaN would otherwise run on silently there.
namespace sanitizer_build_test
{
namespace
{
int truncated (double x)
{
    volatile double v = x; // not folded at compile time
    return (int)v;
}

TEST (SanitizerBuild, FloatToIntegerOverflowStopsTheAddressBuild)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The run sends reports to files (tools/sanitize_address.sh); these expected ones stay on the
    // child's stderr, where the death test reads them, and leave no file behind.
    const auto onStderr = [] (const char* name)
    {
        const char* v = std::getenv (name);
        return std::string (v != nullptr ? v : "") + ":log_path=stderr";
    };
    const trobe::test::ScopedEnv asan ("ASAN_OPTIONS", onStderr ("ASAN_OPTIONS"));
    const trobe::test::ScopedEnv ubsan ("UBSAN_OPTIONS", onStderr ("UBSAN_OPTIONS"));
    EXPECT_DEATH (truncated (std::numeric_limits<double>::quiet_NaN()), "outside the range of representable values");
    EXPECT_DEATH (truncated (1e12), "outside the range of representable values");
#else
    GTEST_SKIP() << "checked in the address build only";
#endif
    EXPECT_EQ (truncated (2.75), 2);
}
} // namespace
} // namespace sanitizer_build_test
