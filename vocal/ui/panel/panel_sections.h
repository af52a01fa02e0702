#pragma once

#include "vocal/ui/frame/panel.h"

#include <vector>

namespace trobe::ui
{
// The 80 sections of Tavine's pages, in their fixed order: other code addresses a section by its
// index in this list (views are placed into the boxes of the view areas, detail pages open from
// sections). A section without controls is a view area. Reads no state; message thread.
std::vector<SectionSpec> panelSections();

// The two sections of a harmony-layer page (pages 9 and 10 share their captions and help).
SectionSpec layerVoiceSection (Txt title, int page, const char* level, const char* formant, const char* front);
SectionSpec layerChorusSection (int page, const char* doubles, const char* width, const char* pan);

namespace section
{
// Indices of the sections other code places views into.
constexpr int cleanTake = 0, silences = 1, tuneTake = 2, scale = 4, voiceEq = 5, compression = 8, reverb = 12,
              revLayers = 13, revAmount = 14, echo = 15, choir = 27, creative = 30, space3d = 32, paramEq = 49,
              choirStage = 50, count = 80;
constexpr int profiles[5]{45, 46, 47, 48, 60};
} // namespace section
} // namespace trobe::ui
