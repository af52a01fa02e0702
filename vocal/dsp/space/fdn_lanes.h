#pragma once

namespace trobe
{
// Whether the reverbs run their eight lines in one eight-float register (where the processor has
// them; on by default) or in two four-float ones. Both give the same floats; tests and benchmarks
// switch it to compare. Any thread; takes effect on the next sample.
bool fdnWideLanes() noexcept;
void setFdnWideLanes (bool on) noexcept;
} // namespace trobe
