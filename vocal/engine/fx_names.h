#pragma once

#include "foundation/texts.h"

// Names of the effect blocks as the effect director shows them, in English and French.
namespace trobe::fx
{
// Block type 0..7 (ECHO .. PITCH); an unknown type reads as empty.
Txt typeName (int type) noexcept;
// Mode of a FILTER ("Phone", "Close", "Open"), REVERSE (colour) or GLITCH block, rounded as the
// blocks are; empty for other types and modes out of range.
Txt modeName (int type, int mode) noexcept;
// Creative style 0..3 ("fx_style").
Txt styleName (int style) noexcept;
} // namespace trobe::fx
