#pragma once

#include <cstdint>
#include <cstring>

namespace trobe
{
// log2 of v > 0 from the exponent field and a quintic on the mantissa (within 1e-4 of the
// exact value). Pure, any thread, never allocates: for levels worked out per sample.
inline float fastLog2 (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const int e = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u; // mantissa with exponent 0: 1 <= m < 2
    float m;
    std::memcpy (&m, &bits, sizeof m);
    return ((((0.04342891f * m - 0.40486717f) * m + 1.5939014f) * m - 3.4924943f) * m + 5.046876f) * m - 2.786813f +
           static_cast<float> (e);
}
} // namespace trobe
