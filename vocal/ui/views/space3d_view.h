#pragma once

#include "foundation/texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VoixProcessor;

// Stand-in for the 3D space view until it is built. Message thread.
class Space3DView : public juce::Component
{
public:
    Space3DView (VoixProcessor&, std::vector<trobe::Txt> characterNames) : names (std::move (characterNames)) {}
    void setLanguage (bool f) { french = f; }
    std::function<void (int)> onCharacter;
    std::function<int()> currentCharacter;
    std::vector<trobe::Txt> names;
    bool french = false;
};
