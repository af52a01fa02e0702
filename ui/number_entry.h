#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// Lets a French AZERTY keyboard type digits without Shift: the unshifted digit row (à & é " ' ( - è _ ç)
// becomes 0..9, a comma or semicolon a point. One process-wide instance, never owned by an editor.
class AzertyNumberFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

    // Maps `input` typed after `previous` (0 at the start of the text).
    static juce::String map (const juce::String& input, juce::juce_wchar previous);

    static AzertyNumberFilter& shared();
    // Installs the shared filter without handing over ownership; null is ignored.
    static void attachTo (juce::TextEditor* editor);
};

// The same mapping for a whole text already typed: a minus after the first character becomes 6,
// é always 2, the comma stays.
juce::String azertyToDigits (const juce::String& text);

// Reads "2,5k", "120ms", "1.5 s", "-6 dB", "3": true and the value (times the unit factor) when a finite
// number was read. `unitFactor` gets 1000 for k.., s and sec, 1 for ms or any other unit, 0 without one.
bool parseNumberWithUnit (const juce::String& text, double& value, double* unitFactor = nullptr);

// The normalised value (0..1) a typed text stands for, or -1 when it gives none.
float parseParamText (juce::RangedAudioParameter& param, const juce::String& text);
} // namespace trobe::ui
