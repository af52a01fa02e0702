/*
 * Fills a parameter layout with the controls for vocal cleaning, pitch tuning and harmony voices.
 * Each method only appends to the layout the caller passes in and keeps no state of its own. The
 * cleaning and tuning IDs are fixed, so those methods suit one call per layout, while the harmony
 * method builds its IDs from a prefix and can run once per voice.
 */
#include "vocal/take/take_tuner.h"

#include "foundation/finite_parameter.h"
#include "foundation/param_factories.h"
#include "foundation/toggle.h"

namespace trobe
{
void TakeTuner::addCleanParams (Layout& layout)
{
    layout.add (toggle ("clean_on", "Clean on", true));
    layout.add (range ("breaths", "Breaths", -48.0f, 6.0f, 0.0f, "dB", 1, 0.0f));
}

void TakeTuner::addTuneParams (Layout& layout)
{
    layout.add (toggle ("tune_on", "Tune on", true));
    layout.add (toggle ("take_on", "Tune take on", true));
    layout.add (pct ("tune", "Tune", 0.6f));
    layout.add (pct ("correction", "Correction", 1.0f));
    layout.add (range ("held", "Held notes", 60.0f, 400.0f, 150.0f, "ms", 0, 0.0f));
    layout.add (range ("speed", "Speed", 2.0f, 80.0f, 15.0f, "ms", 0, 15.0f));
    // "Auto" takes index 0, so a key's index is one above its pitch class: A is index 10 here but
    // bit 9 in the note mask below.
    layout.add (choice ("key", "Key", { "Auto", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0));
    layout.add (choice ("scale", "Scale", { "Auto", "Major", "Minor", "Chromatic", "Custom" }, 0));
    // 12-bit pitch-class mask; 2741 is the major scale on C
    layout.add (std::make_unique<trobe::IntParameter> (juce::ParameterID { "notes", 1 }, "Custom notes", 0, 4095,
                                                           2741));
}

// Each voice needs its own prefix, since parameter IDs must be unique: "x" yields "x_on",
// "x_level" and so on.
void TakeTuner::addHarmonyParams (Layout& layout, const char* prefix, const char* name, int shift, float pan)
{
    const juce::String p (prefix), n (name);
    // Returns a std::string by value, so a c_str() taken from it below is valid only until that
    // full statement ends.
    const auto id = [&p] (const char* suffix) { return (p + suffix).toStdString(); };
    const auto nm = [&n] (const char* suffix) { return (n + suffix).toStdString(); };

    layout.add (toggle (id ("_on").c_str(), nm (" on").c_str(), false));
    layout.add (range (id ("_level").c_str(), nm (" level").c_str(), -30.0f, 6.0f, -9.0f, "dB", 1, 1.0e9f));
    // Formant starts at the end of its range matching the shift's sign: 7 gives 12, while -5 and 0
    // both give -12.
    layout.add (range (id ("_form").c_str(), nm (" formant").c_str(), -12.0f, 12.0f, shift > 0 ? 12.0f : -12.0f, "st",
                       1, 1.0e9f));
    // 0..2 shown as percent of one double: 0.35 reads 35 %
    layout.add (std::make_unique<trobe::FloatParameter> (
        juce::ParameterID { id ("_doubles"), 1 }, nm (" doubles"), juce::NormalisableRange<float> (0.0f, 2.0f), 0.35f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })));
    layout.add (pct (id ("_width").c_str(), nm (" width").c_str(), 0.6f));
    layout.add (range (id ("_pan").c_str(), nm (" pan").c_str(), -1.0f, 1.0f, pan, "", 2, 1.0e9f));
}
} // namespace trobe
