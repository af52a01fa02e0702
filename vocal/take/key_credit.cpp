#include "vocal/take/key_credit.h"

#include "foundation/texts.h"

#include <algorithm>
#include <array>

namespace trobe::keycredit
{
bool modePickedApart (int source, int scaleParam) noexcept
{
    return source != 0 && scaleParam >= 1 && scaleParam <= 4;
}

juce::String modeByHand (int mode, bool french)
{
    static const std::array<Txt, 4> words{{
        {"major by hand", "majeur \xc3\xa0 la main"},
        {"minor by hand", "mineur \xc3\xa0 la main"},
        {"chromatic by hand", "chromatique \xc3\xa0 la main"},
        {"custom by hand", "sur mesure \xc3\xa0 la main"},
    }};
    return words[(size_t)std::clamp (mode, 0, 3)].text (french);
}
} // namespace trobe::keycredit
