#pragma once

#include "foundation/texts.h"

// The names the layer buttons and the export menu show (data only).
namespace trobe::ui::layers
{
extern const Txt kLayerNames[13]; // by layer + 1
extern const Txt kPartNames[29];
extern const Txt kStepNames[3];
extern const Txt kStereoNames[4];
extern const char* const kMuteParams[6]; // layers 0..5
} // namespace trobe::ui::layers
