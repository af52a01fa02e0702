/*
 * Builds the complete parameter list that layout() hands to JUCE's value tree state. Most
 * parameters are rows in static tables, each pairing an identifier with a lambda that constructs
 * it; addRows runs through a table and moves the results into the layout. The EQ points come from
 * a loop, since they differ only in number and starting values, while the base, cleaning, tuning
 * and harmony groups are added by ProcessorBase and TakeTuner. The sequence of those calls fixes
 * each parameter's host index, so tables, rows and calls must keep their places.
 */
#include "vocal/processor/voix_catalogue.h"

#include "foundation/finite_parameter.h"
#include "foundation/param_factories.h"
#include "foundation/toggle.h"
#include "vocal/take/take_tuner.h"

using trobe::choice;
using trobe::pct;
using trobe::range;
using trobe::toggle;

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using P = std::unique_ptr<juce::RangedAudioParameter>;

// A centre outside every range: the control stays linear.
constexpr float lin = 1.0e9f;

// One host parameter: its identifier and the factory that builds it under that identifier.
struct ParamRow
{
    // Written once per row and passed to make by addRows, so the lambda holds no second copy to
    // keep in step. It points to a string literal, which lives as long as the program.
    const char* id;
    // A plain function pointer, which a lambda can become only while it captures nothing. A row
    // that needs a computed value, such as the skew of vb_release, works it out inside its own
    // body.
    P (*make) (const char* id);
};

// For parameters whose value text comes from one of VoixCatalogue's formatters: vb_thresh,
// vb_release, voice_pan and lead_shift. There is no unit argument, because the formatter supplies
// the whole text. The range is taken as given, with any step and skew already in it.
P withText (const char* id, const char* name, juce::NormalisableRange<float> r, float def,
            juce::String (*text) (float, int))
{
    // JUCE hands the formatter the plain value, not the 0..1 position, and a maximum text length
    // as second argument, which is why text takes (float, int). The 1 beside the identifier is
    // JUCE's version hint for the parameter.
    return std::make_unique<trobe::FloatParameter> (
        juce::ParameterID { id, 1 }, name, r, def, juce::AudioParameterFloatAttributes().withStringFromValueFunction (text));
}

// Plain linear float with JUCE's own text; `automatable` false for bridge and helper values.
P plainFloat (const char* id, const char* name, float min, float max, float def, bool automatable = true)
{
    // With just a minimum and a maximum the range has no step and no skew, so position p maps to
    // min + p * (max - min). The two bridge values depend on this, since the script on the other
    // side works with the position: 0 dB on fl_fader is 60 / 72 = 0.833, and 90 seconds on
    // fl_goto_pos is 90 / 3600 = 0.025.
    return std::make_unique<trobe::FloatParameter> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (min, max), def,
                                                        juce::AudioParameterFloatAttributes().withAutomatable (automatable));
}

// An on/off parameter that the host is told not to automate. It still belongs to the layout and
// takes up a host index like its neighbours, so turning a toggle row into a fixedSwitch row, or
// back, moves nothing.
P fixedSwitch (const char* id, const char* name, bool def)
{
    return std::make_unique<trobe::BoolParameter> (juce::ParameterID { id, 1 }, name, def,
                                                       juce::AudioParameterBoolAttributes().withAutomatable (false));
}

// host order: never reorder, saved projects depend on it

// 15..68: input mixes, EQ, tube, filters, dynamics, reverb, echo
const ParamRow kChainRows[] = {
    { "clicks", [] (const char* id) -> P { return range (id, "Clicks level", -48, 0, -36, "dB", 0, 0); } },
    { "clean_mix", [] (const char* id) -> P { return pct (id, "Clean mix", 1.0f); } },
    { "tune_mix", [] (const char* id) -> P { return pct (id, "Tune mix", 1.0f); } },
    { "eq_mix", [] (const char* id) -> P { return pct (id, "EQ mix", 1.0f); } },
    { "core_mix", [] (const char* id) -> P { return pct (id, "Core mix", 1.0f); } },
    { "space_mix", [] (const char* id) -> P { return pct (id, "Space mix", 1.0f); } },
    { "eq_on", [] (const char* id) -> P { return toggle (id, "EQ on", true); } },
    { "eq_match", [] (const char* id) -> P { return pct (id, "EQ auto match", 0.6f); } },
    { "eq_tame", [] (const char* id) -> P { return pct (id, "EQ tame resonances", 0.5f); } },
    { "eq_warmth", [] (const char* id) -> P { return range (id, "EQ warmth", -6, 6, 0, "dB", 1, lin); } },
    { "eq_presence", [] (const char* id) -> P { return range (id, "EQ presence", -6, 6, 0, "dB", 1, lin); } },
    { "eq_air", [] (const char* id) -> P { return range (id, "EQ air", -6, 6, 0, "dB", 1, lin); } },
    { "core_on", [] (const char* id) -> P { return toggle (id, "Core on", true); } },
    { "pre_drive", [] (const char* id) -> P { return range (id, "Tube drive", 0, 24, 6, "dB", 1, 0); } },
    { "pre_lf", [] (const char* id) -> P { return range (id, "Tube low", -6, 6, -1, "dB", 1, lin); } },
    { "pre_hf", [] (const char* id) -> P { return range (id, "Tube high", -6, 6, 4, "dB", 1, lin); } },
    { "hp_freq", [] (const char* id) -> P { return range (id, "Low cut", 20, 300, 105, "Hz", 0, 100); } },
    { "lp_freq", [] (const char* id) -> P { return range (id, "High cut", 6000, 20000, 16000, "Hz", 0, 0); } },
    { "sat", [] (const char* id) -> P { return pct (id, "Saturation", 0.25f); } },
    { "fet_thr", [] (const char* id) -> P { return range (id, "Punch threshold", -40, 0, -10, "dB", 1, 0); } },
    { "fet_ratio", [] (const char* id) -> P { return choice (id, "Punch ratio", { "4:1", "8:1", "12:1", "20:1" }, 0); } },
    { "fet_att", [] (const char* id) -> P { return range (id, "Punch attack", 0.02f, 0.8f, 0.4f, "ms", 2, 0); } },
    { "fet_rel", [] (const char* id) -> P { return range (id, "Punch release", 50, 1100, 300, "ms", 0, 300); } },
    { "fet_gain", [] (const char* id) -> P { return range (id, "Punch makeup", 0, 20, 0, "dB", 1, 0); } },
    { "ds_freq", [] (const char* id) -> P { return range (id, "De-ess freq", 4000, 12000, 7700, "Hz", 0, 0); } },
    { "ds_thr", [] (const char* id) -> P { return range (id, "De-ess threshold", -50, 0, -26, "dB", 1, 0); } },
    { "ds_range", [] (const char* id) -> P { return range (id, "De-ess depth", 0, 24, 6, "dB", 1, 0); } },
    { "ds_cons", [] (const char* id) -> P { return pct (id, "Consonants", 0.5f); } },
    { "lvl_ride", [] (const char* id) -> P { return pct (id, "Passage leveling", 0.0f); } },
    { "vibe", [] (const char* id) -> P { return pct (id, "Color", 0.4f); } },
    { "opto_thr", [] (const char* id) -> P { return range (id, "Smooth threshold", -40, 0, -14, "dB", 1, 0); } },
    { "opto_gain", [] (const char* id) -> P { return range (id, "Smooth makeup", 0, 12, 0, "dB", 1, 0); } },
    { "mb_amount", [] (const char* id) -> P { return pct (id, "Multiband", 0.6f); } },
    { "air", [] (const char* id) -> P { return pct (id, "Air", 0.15f); } },
    { "rev_mix", [] (const char* id) -> P { return pct (id, "Reverb", 0.36f); } },
    { "rev_time", [] (const char* id) -> P { return range (id, "Reverb time", 0.3f, 6, 4, "s", 2, 1.8f); } },
    { "rev_hf", [] (const char* id) -> P { return range (id, "Reverb tone", 2000, 16000, 9460, "Hz", 0, 0); } },
    { "rev_pre", [] (const char* id) -> P { return range (id, "Pre-delay", 0, 120, 40, "ms", 0, 0); } },
    { "rev_duck", [] (const char* id) -> P { return range (id, "Reverb duck", 0, 18, 10, "dB", 1, 0); } },
    { "rev_on", [] (const char* id) -> P { return toggle (id, "Reverb on", true); } },
    { "rev_size", [] (const char* id) -> P { return range (id, "Reverb size", 0.3f, 1.6f, 0.55f, "", 2, 0); } },
    { "rev_lowcut", [] (const char* id) -> P { return range (id, "Reverb low cut", 60, 800, 300, "Hz", 0, 300); } },
    { "rev_mod", [] (const char* id) -> P { return pct (id, "Reverb movement", 0.4f); } },
    { "rev_clear", [] (const char* id) -> P { return pct (id, "Reverb clarity", 0.5f); } },
    { "rev_l1", [] (const char* id) -> P { return pct (id, "Reverb short", 0.0f); } },
    { "rev_l2", [] (const char* id) -> P { return pct (id, "Reverb plate", 0.0f); } },
    { "rev_l3", [] (const char* id) -> P { return pct (id, "Reverb hall", 0.0f); } },
    { "rev_l4", [] (const char* id) -> P { return pct (id, "Reverb lush", 0.0f); } },
    { "dly_on", [] (const char* id) -> P { return toggle (id, "Echo on", true); } },
    { "dly_tone", [] (const char* id) -> P { return range (id, "Echo tone", 1500, 12000, 4200, "Hz", 0, 4200); } },
    { "dly_duck", [] (const char* id) -> P { return range (id, "Echo duck", 0, 18, 12, "dB", 1, 0); } },
    { "dly_mix", [] (const char* id) -> P { return pct (id, "Echo", 0.35f); } },
    { "dly_time", [] (const char* id) -> P {
          // The default 3 is a position counted from zero, here "1/4". The list is not sorted by
          // length, as the triplets stand after "1/2", so code reading the index needs a table in
          // this same order, not arithmetic.
          return choice (id, "Echo time",
                         { "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2", "1/8 triplet", "1/4 triplet",
                           "1/16 triplet" },
                         3);
      } },
    { "dly_fb", [] (const char* id) -> P { return pct (id, "Echo repeats", 0.3f); } },
};

// 81..118: choir, talk box, vocal synth
const ParamRow kChoirRows[] = {
    { "choir_on", [] (const char* id) -> P { return toggle (id, "Choir on", false); } },
    { "ch_level", [] (const char* id) -> P { return range (id, "Choir level", -30, 12, 0, "dB", 1, lin); } },
    { "ch_singers", [] (const char* id) -> P { return choice (id, "Choir singers", { "4", "8", "12", "16" }, 1); } },
    { "ch_harmony", [] (const char* id) -> P {
          // Default 7 is the last entry, "MIDI". JUCE's choice parameter spreads its entries
          // evenly over 0..1, so "Triad" at index 4 of eight sits at 4/7 = 0.571. A ninth entry,
          // even at the end, would move it to 4/8 and shift host automation recorded as positions.
          return choice (id, "Choir harmony",
                         { "Unison", "Octaves", "Thirds", "Fifths", "Triad", "Church choir", "Gospel", "MIDI" }, 7);
      } },
    { "ch_words", [] (const char* id) -> P { return choice (id, "Choir sings", { "Words", "Soft", "Vowels" }, 1); } },
    { "ch_human", [] (const char* id) -> P { return pct (id, "Choir human", 0.35f); } },
    { "ch_tone", [] (const char* id) -> P { return range (id, "Choir tone", -4, 4, 0, "st", 1, lin); } },
    { "ch_spread", [] (const char* id) -> P { return pct (id, "Choir width", 0.85f); } },
    { "ch_dist", [] (const char* id) -> P { return pct (id, "Choir distance", 0.3f); } },
    { "ch_hall", [] (const char* id) -> P { return pct (id, "Choir hall", 0.5f); } },
    { "ch_s", [] (const char* id) -> P { return toggle (id, "Choir sopranos", true); } },
    { "ch_a", [] (const char* id) -> P { return toggle (id, "Choir altos", true); } },
    { "ch_t", [] (const char* id) -> P { return toggle (id, "Choir tenors", true); } },
    { "ch_b", [] (const char* id) -> P { return toggle (id, "Choir basses", true); } },
    { "ch_vib", [] (const char* id) -> P { return range (id, "Choir vibrato", 0, 40, 14, "cents", 0, 0); } },
    { "ch_detune", [] (const char* id) -> P { return range (id, "Choir detune", 0, 30, 8, "cents", 0, 0); } },
    { "ch_glide", [] (const char* id) -> P { return range (id, "Choir glide", 10, 200, 50, "ms", 0, 0); } },
    { "ch_timing", [] (const char* id) -> P { return range (id, "Choir timing", 0, 60, 15, "ms", 0, 0); } },
    { "ch_breath", [] (const char* id) -> P { return pct (id, "Choir breath", 0.5f); } },
    { "ch_low", [] (const char* id) -> P { return range (id, "Choir low", -12, 6, -1.5f, "dB", 1, lin); } },
    { "ch_high", [] (const char* id) -> P { return range (id, "Choir high", -12, 6, 0, "dB", 1, lin); } },
    { "ch_duck", [] (const char* id) -> P { return range (id, "Choir duck", 0, 12, 3.5f, "dB", 1, 0); } },
    { "ch_talk", [] (const char* id) -> P { return choice (id, "Choir timbre", { "Voices", "Talk box" }, 0); } },
    { "ch_tb_synth", [] (const char* id) -> P { return pct (id, "Talk box synth", 0.5f); } },
    { "ch_tb_mouth", [] (const char* id) -> P { return pct (id, "Talk box mouth", 0.6f); } },
    { "ch_tb_cons", [] (const char* id) -> P { return pct (id, "Talk box consonants", 0.35f); } },
    { "ch_sv_robot", [] (const char* id) -> P { return pct (id, "Vocal synth robot", 0.0f); } },
    { "ch_sv_oct", [] (const char* id) -> P {
          // The octave is the index minus 2: the default 2 gives no shift and index 4 gives +2.
          // Adding an entry at the front would break that offset and the default together.
          return choice (id, "Vocal synth octave", { "-2", "-1", "0", "+1", "+2" }, 2);
      } },
    { "ch_sv_shift", [] (const char* id) -> P { return range (id, "Vocal synth note", -12, 12, 0, "st", 0, lin); } },
    { "ch_sv_wave", [] (const char* id) -> P {
          // The value kept is the index and not the word, so moving an entry changes which wave
          // existing projects select. New ones belong after "Double saw".
          return choice (id, "Vocal synth wave", { "Saw", "Square", "Pulse", "Double saw" }, 0);
      } },
    { "ch_sv_bright", [] (const char* id) -> P { return pct (id, "Vocal synth brightness", 0.0f); } },
    { "ch_sv_hp", [] (const char* id) -> P { return range (id, "Vocal synth low cut", 20, 1000, 90, "Hz", 0, 150); } },
    { "ch_sv_lp", [] (const char* id) -> P {
          // The default is the upper limit itself. Centre 5000 gives half the travel to the range
          // below 5 kHz; on a linear control the middle would be 10500 Hz.
          return range (id, "Vocal synth high cut", 1000, 20000, 20000, "Hz", 0, 5000);
      } },
    { "ch_sv_res", [] (const char* id) -> P { return pct (id, "Vocal synth resonance", 0.0f); } },
    { "ch_sv_deess", [] (const char* id) -> P { return pct (id, "Vocal synth de-ess", 0.0f); } },
    { "ch_sv_gate", [] (const char* id) -> P { return pct (id, "Vocal synth gate", 0.0f); } },
    { "ch_sv_width", [] (const char* id) -> P { return pct (id, "Vocal synth width", 0.0f); } },
    { "ch_sv_warble", [] (const char* id) -> P { return pct (id, "Vocal synth warble", 0.0f); } },
};

// 119..154: six parametric EQ points of six parameters each, made by addEqPoint
struct EqPointDefaults
{
    // Only what differs between the points is kept here. Gain, switch and slope start alike for
    // all of them and are written in addEqPoint.
    float hz, q;
    // Position in addEqPoint's shape list: 0 bell, 1 low shelf, 2 high shelf. Reordering that list
    // without changing this table would start the points with other shapes.
    int shape;
};
// One entry per point in rising frequency, four bells between a low shelf at 90 Hz and a high
// shelf at 10 kHz. The number of entries and the loop bound 6 in layout() are written separately
// and have to change together.
const EqPointDefaults kEqPoints[] = {
    { 90.0f, 0.7f, 1 }, { 220.0f, 1.0f, 0 }, { 600.0f, 1.0f, 0 }, { 1500.0f, 1.0f, 0 }, { 4000.0f, 1.0f, 0 }, { 10000.0f, 0.7f, 2 },
};

// Adds the six parameters of point n in the fixed order frequency, gain, Q, shape, switch, slope.
// The first has host index 119 + 6 * (n - 1), so point 4 takes 137..142. A seventh parameter per
// point would move every later point and the whole late table.
void addEqPoint (Layout& l, int n)
{
    // n must lie in 1..6, as it is used as an index without a check. The points count from 1 and
    // the table from 0, so n = 1 reads the 90 Hz entry and n = 6 the 10 kHz one.
    const auto& d = kEqPoints[n - 1];
    // For n = 3 these are "pq3" and "EQ point 3", which lead to identifiers such as "pq3_f" and
    // names such as "EQ point 3 freq". The value tree state finds saved values by identifier, so
    // the "pq" stem and the suffixes below are as fixed as the order.
    const juce::String id = "pq" + juce::String (n), name = "EQ point " + juce::String (n);
    // The joined string is a temporary that lives until the end of the statement it is made in.
    // The c_str() pointers below are therefore valid while the factory runs and not after, so a
    // factory has to copy any text it keeps.
    const auto s = [] (const juce::String& a, const char* b) { return (a + b).toStdString(); };

    // Centre 800 puts 800 Hz at half travel. On a linear control the middle would be 10010 Hz, and
    // everything from 20 to 160 Hz would share less than 1 % of the travel.
    l.add (range (s (id, "_f").c_str(), s (name, " freq").c_str(), 20, 20000, d.hz, "Hz", 0, 800));
    // lin keeps the decibels evenly spaced, and since the limits are symmetric the default of 0 dB
    // falls exactly at mid-travel.
    l.add (range (s (id, "_g").c_str(), s (name, " gain").c_str(), -18, 18, 0, "dB", 1, lin));
    // Q is a bare ratio, hence the empty unit. Centre 1 gives half the travel to 0.1..1, where a
    // linear control would reach 9.05 at its middle.
    l.add (range (s (id, "_q").c_str(), s (name, " Q").c_str(), 0.1f, 18, d.q, "", 2, 1));
    // d.shape counts within this list, so point 1 starts as "Low shelf" and point 6 as "High
    // shelf". Entries 3 to 5 are no point's default.
    l.add (choice (s (id, "_t").c_str(), s (name, " shape").c_str(),
                   { "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch" }, d.shape));
    // Built directly from juce::String values, so no temporary character pointer is involved.
    // Every point starts switched on, while its gain starts at 0 dB.
    l.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID { id + "_on", 1 }, name + " on", true));
    // The steps are uneven: 12 * (index + 1) is right up to index 3, 48 dB, but index 4 is 72 and
    // not 60. Code that turns the index into a slope needs a table.
    l.add (choice (s (id, "_s").c_str(), s (name, " slope").c_str(),
                   { "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct" }, 0));
}

// 155..331: role, creative, space, input/output, 3D, bridge, choir stage, vox bass, mutes, doubles,
// tremolo, settings, beat module, premaster, ensemble colour, smart de-esser, modulation, lead pitch
const ParamRow kLateRows[] = {
    { "rev_front", [] (const char* id) -> P { return toggle (id, "Reverb layers up front", false); } },
    { "role", [] (const char* id) -> P {
          // The order must match the role numbers 0..4 used by characterRole, roleDefaults and
          // roleTargetLevel, since this index is that number. Swapping "Pad" and "Choir" here
          // alone would give each the other's defaults and level.
          return choice (id, "Voice role", { "Lead", "Backs", "Ad-libs", "Pad", "Choir" }, 0);
      } },
    { "link_amt", [] (const char* id) -> P { return pct (id, "Room for the lead", 0.6f); } },
    { "fx_on", [] (const char* id) -> P { return toggle (id, "Creative on", false); } },
    { "fx_style", [] (const char* id) -> P {
          return choice (id, "Creative style", { "Dream", "Trap Space", "Cinema", "Chaos" }, 0);
      } },
    { "fx_amount", [] (const char* id) -> P { return pct (id, "Creative amount", 0.6f); } },
    { "fx_seed", [] (const char* id) -> P { return range (id, "Creative variation", 0, 31, 0, "", 0, 0); } },
    { "fx_echo", [] (const char* id) -> P { return pct (id, "Creative echo", 0.7f); } },
    { "fx_bloom", [] (const char* id) -> P { return pct (id, "Creative lush", 0.7f); } },
    { "fx_filter", [] (const char* id) -> P { return pct (id, "Creative filter", 1.0f); } },
    { "fx_low", [] (const char* id) -> P { return pct (id, "Creative octaves", 0.7f); } },
    { "fx_tail", [] (const char* id) -> P { return pct (id, "Creative tail", 0.6f); } },
    { "fx_level", [] (const char* id) -> P { return range (id, "Creative level", -12, 9, 0, "dB", 1, 0); } },
    { "space_on", [] (const char* id) -> P { return toggle (id, "Space on", true); } },
    { "space_level", [] (const char* id) -> P { return range (id, "Space level", -30, 6, -6.7f, "dB", 1, lin); } },
    { "space_duck", [] (const char* id) -> P { return pct (id, "Space duck", 1.0f); } },
    { "space_time", [] (const char* id) -> P { return range (id, "Space time", 0.5f, 8, 2.6f, "s", 2, 2.5f); } },
    { "space_size", [] (const char* id) -> P { return range (id, "Space size", 0.3f, 1.6f, 0.9f, "", 2, 0); } },
    { "space_hp", [] (const char* id) -> P { return range (id, "Space low cut", 60, 800, 250, "Hz", 0, 250); } },
    { "space_lp", [] (const char* id) -> P { return range (id, "Space high cut", 2000, 16000, 5500, "Hz", 0, 0); } },
    { "space_pre", [] (const char* id) -> P { return range (id, "Space pre-delay", 0, 150, 20, "ms", 0, 0); } },
    { "space_mod", [] (const char* id) -> P { return pct (id, "Space movement", 0.6f); } },
    { "space_width", [] (const char* id) -> P { return range (id, "Space width", 0, 150, 100, "%", 0, 0); } },
    { "in_auto", [] (const char* id) -> P { return toggle (id, "Input auto", true); } },
    { "in_trim", [] (const char* id) -> P { return range (id, "Input trim", -12, 12, 0, "dB", 1, lin); } },
    { "bg_level", [] (const char* id) -> P { return range (id, "Background level", -36, 0, -18, "dB", 0, 0); } },
    { "solo", [] (const char* id) -> P {
          // Entries 1 to 5 follow the layer order of muteParamId, one place later because "Full"
          // takes index 0: the choir is layer 4 there and index 5 here. A conversion between the
          // two has to add or subtract that one.
          return choice (id, "Listen",
                         { "Full", "Lead", "High", "Low", "Space", "Choir", "Zuz ezuv", "Breaths", "Noise floor",
                           "Clicks" },
                         0);
      } },
    { "mix", [] (const char* id) -> P { return pct (id, "Mix", 1.0f); } },
    { "sortie", [] (const char* id) -> P { return range (id, "Output", -18, 6, 0, "dB", 1, lin); } },

    { "s3_on", [] (const char* id) -> P { return toggle (id, "3D on", false); } },
    { "s3_mix", [] (const char* id) -> P { return pct (id, "3D mix", 1.0f); } },
    { "s3_az", [] (const char* id) -> P { return range (id, "3D angle", -180, 180, 0, "\xc2\xb0", 0, lin); } },
    { "s3_el", [] (const char* id) -> P { return range (id, "3D height", -60, 60, 0, "\xc2\xb0", 0, lin); } },
    { "s3_dist", [] (const char* id) -> P { return pct (id, "3D distance", 0.25f); } },
    { "s3_width", [] (const char* id) -> P { return pct (id, "3D width", 0.25f); } },
    { "s3_room", [] (const char* id) -> P { return pct (id, "3D room", 0.3f); } },
    { "s3_size", [] (const char* id) -> P { return pct (id, "3D room size", 0.4f); } },
    { "s3_motion", [] (const char* id) -> P { return pct (id, "3D motion", 0.0f); } },
    { "s3_shape", [] (const char* id) -> P {
          // The index is what gets saved, so a further shape belongs after "Phrases"; put earlier,
          // it would change the motion of existing projects.
          return choice (id, "3D motion shape", { "Swing", "Orbit", "Figure 8", "Phrases" }, 0);
      } },
    { "s3_rate", [] (const char* id) -> P {
          // Each entry is twice the one before, so the length in bars is 0.5 * 2^index: the
          // default 2 gives 2 bars and index 4 gives 8. An entry that breaks the doubling would
          // break that formula as well.
          return choice (id, "3D motion length", { "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars" }, 2);
      } },
    { "s3_beat", [] (const char* id) -> P { return choice (id, "3D binaural beat", { "Off", "On" }, 0); } },
    { "s3_beat_hz", [] (const char* id) -> P { return range (id, "3D beat speed", 0.5f, 12, 4, "Hz", 1, 0); } },
    // read by the FL Studio bridge script as a fraction of one hour
    { "fl_goto_pos", [] (const char* id) -> P { return plainFloat (id, "FL goto position", 0, 1, 0); } },
    { "fl_goto", [] (const char* id) -> P { return toggle (id, "FL goto", false); } },
    { "fl_link", [] (const char* id) -> P { return toggle (id, "FL link", false); } },
    { "cs_width", [] (const char* id) -> P { return pct (id, "Choir stage width", 0.75f); } },
    { "cs_depth", [] (const char* id) -> P { return pct (id, "Choir stage depth", 0.4f); } },
    { "cs_height", [] (const char* id) -> P { return pct (id, "Choir stage height", 0.5f); } },
    { "cs_balance", [] (const char* id) -> P { return pct (id, "Choir section balance", 0.7f); } },

    { "vb_on", [] (const char* id) -> P { return toggle (id, "Zuz ezuv on", false); } },
    { "vb_level", [] (const char* id) -> P { return range (id, "Zuz ezuv level", -30, 12, -4, "dB", 1, lin); } },
    { "vb_form", [] (const char* id) -> P {
          // Index 2 means both forms at once, so this cannot be read as a two-way switch: a test
          // for one form has to accept its own index and 2.
          return choice (id, "Zuz ezuv form", { "Following bass", "Dropped voice", "Both" }, 0);
      } },
    { "vb_reg", [] (const char* id) -> P {
          // The entries are not in order of pitch, as "Sub" and "Heavy" stand after "High".
          // Compare the index for equality and not with less-than. The default 1 is "Normal".
          return choice (id, "Zuz ezuv register", { "Deep", "Normal", "High", "Sub", "Heavy" }, 1);
      } },
    { "vb_follow", [] (const char* id) -> P { return pct (id, "Zuz ezuv glide", 0.0f); } },
    { "vb_grain", [] (const char* id) -> P { return pct (id, "Zuz ezuv grit", 0.5f); } },
    { "vb_sub", [] (const char* id) -> P { return pct (id, "Zuz ezuv sub", 0.6f); } },
    { "vb_talk", [] (const char* id) -> P { return pct (id, "Zuz ezuv talk", 0.0f); } },
    { "vb_width", [] (const char* id) -> P { return pct (id, "Zuz ezuv width", 1.0f); } },
    { "vb_soft", [] (const char* id) -> P { return pct (id, "Zuz ezuv pad", 0.0f); } },
    { "vb_room", [] (const char* id) -> P { return pct (id, "Zuz ezuv room", 0.0f); } },
    { "br_mute", [] (const char* id) -> P { return toggle (id, "Breaths mute", false); } },
    { "bg_mute", [] (const char* id) -> P { return toggle (id, "Noise floor mute", false); } },
    { "ck_mute", [] (const char* id) -> P { return toggle (id, "Clicks mute", false); } },
    { "lead_mute", [] (const char* id) -> P { return toggle (id, "Lead mute", false); } },
    { "high_mute", [] (const char* id) -> P { return toggle (id, "+12 mute", false); } },
    { "low_mute", [] (const char* id) -> P { return toggle (id, "-12 mute", false); } },
    { "space_mute", [] (const char* id) -> P { return toggle (id, "Space mute", false); } },
    { "choir_mute", [] (const char* id) -> P { return toggle (id, "Choir mute", false); } },
    { "vb_mute", [] (const char* id) -> P { return toggle (id, "Zuz ezuv mute", false); } },
    { "vb_wave", [] (const char* id) -> P { return pct (id, "Zuz ezuv wave", 0.0f); } },
    { "vb_detune", [] (const char* id) -> P { return pct (id, "Zuz ezuv detune", 0.5f); } },
    { "vb_punch", [] (const char* id) -> P { return pct (id, "Zuz ezuv punch", 0.0f); } },
    { "vb_sat", [] (const char* id) -> P {
          return choice (id, "Zuz ezuv saturation type", { "Tube", "Tape", "Fuzz", "Fold" }, 0);
      } },
    { "vb_drive", [] (const char* id) -> P { return pct (id, "Zuz ezuv drive", 0.5f); } },
    { "vb_grit_lvl", [] (const char* id) -> P { return pct (id, "Zuz ezuv grit level", 0.5f); } },
    { "vb_breath", [] (const char* id) -> P { return pct (id, "Zuz ezuv breath", 0.5f); } },
    { "vb_breath_tone", [] (const char* id) -> P { return pct (id, "Zuz ezuv breath tone", 0.5f); } },
    { "vb_breath_puls", [] (const char* id) -> P { return pct (id, "Zuz ezuv breath pulse", 0.35f); } },
    { "vb_sub_hz", [] (const char* id) -> P { return range (id, "Zuz ezuv sub range", 60, 250, 160, "Hz", 0, 0); } },
    { "vb_tone", [] (const char* id) -> P { return range (id, "Zuz ezuv tone", -100, 100, 0, "%", 0, lin); } },
    { "vb_lowcut", [] (const char* id) -> P { return range (id, "Zuz ezuv low cut", 20, 300, 20, "Hz", 0, 80); } },
    { "vb_highcut", [] (const char* id) -> P {
          // The default is the maximum, just as vb_lowcut starts at its minimum of 20 Hz, so the
          // two cuts begin at the outer ends of their ranges. Centre 4000 replaces a linear middle
          // of 8500 Hz.
          return range (id, "Zuz ezuv high cut", 1000, 16000, 16000, "Hz", 0, 4000);
      } },
    { "vb_gap", [] (const char* id) -> P { return pct (id, "Zuz ezuv gap breath", 0.0f); } },
    { "vb_gap_speed", [] (const char* id) -> P { return pct (id, "Zuz ezuv gap breath speed", 0.4f); } },
    { "vb_thresh", [] (const char* id) -> P {
          // The braces hold only the limits, which makes the range linear and without steps: the
          // default of -18 dB lies at 30 / 48 = 0.625 of the travel.
          return withText (id, "Zuz ezuv threshold", { -48.0f, 0.0f }, -18.0f, VoixCatalogue::formatGate);
      } },
    { "vb_gap_air", [] (const char* id) -> P { return pct (id, "Zuz ezuv exhale air", 0.0f); } },
    { "vb_release", [] (const char* id) -> P {
          // 0 = automatic release; the middle of the control gives 300 ms
          const auto skew = (float) trobe::skewForCentre (0.0, 2000.0, 300.0);
          // The third number, 0, means no step. For 300 out of 2000 the skew is log(0.5) /
          // log(0.15), about 0.365, so a quarter of the travel gives 0.15 * 0.15 * 2000 = 45 ms.
          // Position 0 still gives exactly 0 ms, which has to stay reachable because that value
          // selects the automatic release.
          return withText (id, "Zuz ezuv release", { 0.0f, 2000.0f, 0.0f, skew }, 0.0f, VoixCatalogue::formatRelease);
      } },
    { "vb_sub_body", [] (const char* id) -> P { return pct (id, "Zuz ezuv sub body", 0.5f); } },

    { "grain_clean", [] (const char* id) -> P { return pct (id, "Clean grain", 0.0f); } },
    { "keep_warm", [] (const char* id) -> P { return pct (id, "Keep warmth", 0.0f); } },
    { "rev_soft", [] (const char* id) -> P { return toggle (id, "Reverb natural tone", false); } },
    { "dly_spread", [] (const char* id) -> P { return pct (id, "Echo ping-pong", 0.6f); } },
    { "natural", [] (const char* id) -> P { return toggle (id, "Natural sound", false); } },
    { "guard", [] (const char* id) -> P { return toggle (id, "Safety net", true); } },
    { "voice_pan", [] (const char* id) -> P {
          // Symmetric and linear, so the default 0 is exactly position 0.5 and equal movements to
          // either side give equal pan values.
          return withText (id, "Voice pan", { -1.0f, 1.0f }, 0.0f, VoixCatalogue::formatPan);
      } },
    { "dbl_on", [] (const char* id) -> P { return toggle (id, "Double on", false); } },
    { "dbl_level", [] (const char* id) -> P { return range (id, "Double level", -24, 6, -6, "dB", 1, lin); } },
    { "dbl_width", [] (const char* id) -> P { return pct (id, "Double width", 0.7f); } },
    { "dbl_detune", [] (const char* id) -> P { return range (id, "Double detune", 0, 25, 8, "cents", 0, 0); } },
    { "dbl_time", [] (const char* id) -> P { return range (id, "Double timing", 5, 30, 16, "ms", 0, 0); } },
    { "dbl_voices", [] (const char* id) -> P { return choice (id, "Double voices", { "2", "4" }, 0); } },
    { "dbl_tone", [] (const char* id) -> P { return range (id, "Double brightness", -6, 6, 2, "dB", 1, lin); } },
    { "fx_refs", [] (const char* id) -> P { return toggle (id, "Full effects", false); } },
    { "trem_on", [] (const char* id) -> P { return toggle (id, "Tremolo on", false); } },
    { "trem_depth", [] (const char* id) -> P { return range (id, "Tremolo depth", 0, 24, 11, "dB", 1, 0); } },
    { "trem_rate", [] (const char* id) -> P {
          // Here each triplet follows its straight note, unlike in dly_time, so an index does not
          // carry over between the two: 3 is "1/16" here and "1/4" there. The default 5 is "1/32".
          // "Free" at index 8 has no note length, so a lookup of lengths must treat it apart.
          return choice (id, "Tremolo rate",
                         { "1/4", "1/8", "1/8 triplet", "1/16", "1/16 triplet", "1/32", "1/32 triplet", "1/64",
                           "Free" },
                         5);
      } },
    { "trem_hz", [] (const char* id) -> P { return range (id, "Tremolo speed", 1, 30, 18, "Hz", 1, 8); } },
    { "trem_shape", [] (const char* id) -> P { return pct (id, "Tremolo shape", 0.7f); } },
    { "trem_stereo", [] (const char* id) -> P { return pct (id, "Tremolo stereo", 0.28f); } },
    { "trem_low", [] (const char* id) -> P { return range (id, "Tremolo keeps lows", 20, 1500, 400, "Hz", 0, 300); } },
    // written by the FL Studio bridge as (dB + 60) / 72: must stay linear -60..12
    { "fl_fader", [] (const char* id) -> P { return plainFloat (id, "FL fader", -60, 12, 0, false); } },
    { "rec_mon", [] (const char* id) -> P { return fixedSwitch (id, "Live monitoring", false); } },
    { "ch_chords", [] (const char* id) -> P { return fixedSwitch (id, "Choir follows the chords", false); } },
    { "adl_alt", [] (const char* id) -> P { return plainFloat (id, "Ad-lib alternate", 0, 1, 0, false); } },
    { "light", [] (const char* id) -> P { return fixedSwitch (id, "Light mode", false); } },
    { "fx_rev", [] (const char* id) -> P { return pct (id, "Creative reverse", 0.7f); } },
    { "ds2", [] (const char* id) -> P { return pct (id, "Final de-ess", 0.0f); } },
    { "crush", [] (const char* id) -> P { return pct (id, "Crush", 0.0f); } },
    { "sec_lift", [] (const char* id) -> P { return pct (id, "Chorus lift", 0.0f); } },
    { "fx_grain", [] (const char* id) -> P { return pct (id, "Effects grain", 0.0f); } },
    { "dly_lowcut", [] (const char* id) -> P { return range (id, "Echo low cut", 20, 800, 280, "Hz", 0, 250); } },
    { "vb_fat", [] (const char* id) -> P { return pct (id, "Zuz ezuv fat", 0.0f); } },
    { "eq_mud", [] (const char* id) -> P { return pct (id, "EQ tame mud", 0.0f); } },
    { "dbl_grain", [] (const char* id) -> P { return pct (id, "Double grain", 0.0f); } },
    { "dly_width", [] (const char* id) -> P { return pct (id, "Echo width", 0.0f); } },
    { "fx_far", [] (const char* id) -> P { return pct (id, "Creative distance", 0.0f); } },

    { "prod_place", [] (const char* id) -> P { return fixedSwitch (id, "Sit on the beat", true); } },
    { "prod_on", [] (const char* id) -> P { return toggle (id, "Beat module", false); } },
    { "prod_hp", [] (const char* id) -> P { return range (id, "Beat high pass", 20, 2000, 20, "Hz", 0, 200); } },
    { "prod_lp", [] (const char* id) -> P { return range (id, "Beat low pass", 100, 20000, 20000, "Hz", 0, 1500); } },
    { "prod_link", [] (const char* id) -> P { return toggle (id, "Beat filters linked", false); } },
    { "prod_voice", [] (const char* id) -> P { return toggle (id, "Filter the vocal too", false); } },
    { "prod_dip", [] (const char* id) -> P { return pct (id, "Room for the vocal", 0.5f); } },
    { "prod_mix", [] (const char* id) -> P { return pct (id, "Beat filter amount", 1.0f); } },
    { "prod_trem", [] (const char* id) -> P { return range (id, "Beat tremolo", 0, 36, 0, "dB", 0, 9); } },
    { "prod_trem_rate", [] (const char* id) -> P {
          // These are the first six entries of trem_rate in the same order, so an index from this
          // list means the same rhythm there. The reverse holds only up to 5, as trem_rate goes on
          // to 8. The defaults differ: "1/8" here, "1/32" there.
          return choice (id, "Beat tremolo rhythm", { "1/4", "1/8", "1/8 triplet", "1/16", "1/16 triplet", "1/32" },
                         1);
      } },
    { "prod_trem_link", [] (const char* id) -> P {
          // Only the link is closed to automation; the rates of both tremolos are made with the
          // ordinary choice factory.
          return fixedSwitch (id, "Beat tremolo linked to vocal tremolo", false);
      } },
    { "pm_air_c", [] (const char* id) -> P { return range (id, "Premaster air (centre)", 0, 3, 0, "dB", 1, 0); } },
    { "pm_air_s", [] (const char* id) -> P { return range (id, "Premaster air (sides)", 0, 6, 0, "dB", 1, 0); } },
    { "pm_ecl_c", [] (const char* id) -> P { return pct (id, "Premaster sparkle (centre)", 0.0f); } },
    { "pm_ecl_s", [] (const char* id) -> P { return pct (id, "Premaster sparkle (sides)", 0.0f); } },
    { "mix_col_lo", [] (const char* id) -> P { return range (id, "Ensemble colour low-mid", -6, 4, 0, "dB", 1, 0); } },
    { "mix_col_mid", [] (const char* id) -> P { return range (id, "Ensemble colour mid", -6, 4, 0, "dB", 1, 0); } },
    { "mix_col_pres", [] (const char* id) -> P {
          // The five ensemble colour gains do not share one range: mix_col_low runs from -10 to 3
          // dB and the other four from -6 to 4. Code that treats them as a group has to clamp each
          // to its own limits.
          return range (id, "Ensemble colour presence", -6, 4, 0, "dB", 1, 0);
      } },
    { "mix_col_air", [] (const char* id) -> P { return range (id, "Ensemble colour air", -6, 4, 0, "dB", 1, 0); } },
    { "mix_col_low", [] (const char* id) -> P { return range (id, "Ensemble colour low", -10, 3, 0, "dB", 1, 0); } },
    { "prod_res", [] (const char* id) -> P { return pct (id, "Beat peaks", 1.0f); } },
    { "prod_mid_db", [] (const char* id) -> P { return range (id, "Beat mid room", 0, 4, 0, "dB", 1, 0); } },
    { "prod_mid_hz", [] (const char* id) -> P { return range (id, "Beat mid room freq", 150, 2000, 400, "Hz", 0, 0); } },
    { "pan_live", [] (const char* id) -> P { return pct (id, "Live pan", 0.0f); } },
    { "fx_live", [] (const char* id) -> P { return pct (id, "Shared reverb", 0.0f); } },
    { "mix_ds_h", [] (const char* id) -> P { return pct (id, "Smart de-ess harshness", 0.0f); } },
    { "mix_ds_s", [] (const char* id) -> P { return pct (id, "Smart de-ess sibilance", 0.0f); } },
    { "mix_ds_live", [] (const char* id) -> P { return pct (id, "Smart de-ess listening", 0.0f); } },
    { "mix_dh_hz", [] (const char* id) -> P {
          // This range overlaps the sibilance one, 3500 to 16000 Hz, so the harsh frequency can be
          // set above the sibilance frequency. Nothing here keeps the two in order, and code using
          // them must not assume it.
          return range (id, "Smart de-ess harsh freq", 1500, 6000, 3300, "Hz", 0, 0);
      } },
    { "mix_ds_hz", [] (const char* id) -> P {
          // The identifiers are easy to mix up: mix_dh_hz and mix_dh_thr belong to the harsh band,
          // mix_ds_hz and mix_ds_thr to the sibilance band, yet the harshness amount is mix_ds_h.
          return range (id, "Smart de-ess sibilance freq", 3500, 16000, 8000, "Hz", 0, 0);
      } },
    { "mix_dh_thr", [] (const char* id) -> P {
          return range (id, "Smart de-ess harsh threshold", -30, 0, -9, "dB", 1, 0);
      } },
    { "mix_ds_thr", [] (const char* id) -> P {
          // Same limits as the harsh threshold, with a default 4 dB lower.
          return range (id, "Smart de-ess sibilance threshold", -30, 0, -13, "dB", 1, 0);
      } },
    { "mix_ds_oct", [] (const char* id) -> P {
          // Given in octaves, so it stands for a frequency ratio and not a number of hertz: the
          // default 0.9 is a ratio of 2^0.9, about 1.87, wherever mix_ds_hz is set.
          return range (id, "Smart de-ess sibilance width", 0.5f, 2, 0.9f, "oct", 2, 0);
      } },
    { "mix_col_low_hz", [] (const char* id) -> P {
          // 0 Hz is both the minimum and the default, so code must handle it before taking a
          // logarithm or dividing by this value.
          return range (id, "Ensemble colour low freq", 0, 250, 0, "Hz", 0, 0);
      } },

    { "fx_glitch", [] (const char* id) -> P { return pct (id, "Creative glitch", 0.7f); } },
    { "mod_on", [] (const char* id) -> P { return toggle (id, "Fuzz/Mod on", false); } },
    { "mod_type", [] (const char* id) -> P {
          return choice (id, "Mod type", { "Chorus", "Ensemble", "Flanger", "Phaser", "Rotary", "Auto-wah", "Ring" }, 0);
      } },
    { "mod_taps", [] (const char* id) -> P { return choice (id, "Mod voices", { "2", "4", "6", "8", "16", "32" }, 1); } },
    { "mod_rate", [] (const char* id) -> P { return range (id, "Mod rate", 0.05f, 10, 0.5f, "Hz", 2, 1); } },
    { "mod_sync", [] (const char* id) -> P {
          // After "Free" at index 0 each entry lasts half as long as the one before, taking a bar
          // as 4/4. The length in bars is then 4 / 2^(index - 1): index 3 gives 1 and index 5 a
          // quarter. Index 0 must be caught first, as the formula would make it 8 bars.
          return choice (id, "Mod sync", { "Free", "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16" }, 0);
      } },
    { "mod_depth", [] (const char* id) -> P { return pct (id, "Mod depth", 0.5f); } },
    { "mod_feedback", [] (const char* id) -> P { return pct (id, "Mod feedback", 0.0f); } },
    { "mod_width", [] (const char* id) -> P { return pct (id, "Mod width", 1.0f); } },
    { "mod_mix", [] (const char* id) -> P { return pct (id, "Mod mix", 0.5f); } },
    { "mod_fuzz", [] (const char* id) -> P { return pct (id, "Fuzz", 0.0f); } },
    { "mod_fuzz_type", [] (const char* id) -> P {
          // The default type is index 1, "Fuzz", while the amount mod_fuzz starts at 0 and mod_on
          // starts off.
          return choice (id, "Fuzz type", { "Warm", "Fuzz", "Broken", "Lo-fi" }, 1);
      } },
    { "mod_fuzz_tone", [] (const char* id) -> P { return range (id, "Fuzz tone", 1500, 18000, 6000, "Hz", 0, 5000); } },
    { "lead_shift", [] (const char* id) -> P {
          // The third number is a step of 1, so values snap to whole semitones: position 0.6 maps
          // to 2.4 and becomes 2. That leaves 25 settings, each 1/24 of the travel apart, with 0
          // at the middle.
          return withText (id, "Lead pitch", { -12.0f, 12.0f, 1.0f }, 0.0f, VoixCatalogue::formatSemitones);
      } },
    { "lead_form", [] (const char* id) -> P { return range (id, "Lead formant", -12, 12, 0, "st", 1, lin); } },
    { "high_front", [] (const char* id) -> P { return pct (id, "High up front", 0.0f); } },
    { "low_front", [] (const char* id) -> P { return pct (id, "Low up front", 0.0f); } },
};

// Taking the table as a reference to an array lets the compiler work out N, so a new row needs no
// count changed here. Passed as a pointer, the table would lose its length.
template <std::size_t N>
void addRows (Layout& l, const ParamRow (&rows)[N])
{
    // Rows are added from first to last, which makes a row's host index the table's first index
    // plus its position: "eq_on" is seventh in kChainRows and gets 15 + 6 = 21.
    for (const auto& row : rows)
    {
        auto p = row.make (row.id);
        // Catches, in debug builds, a row whose lambda builds its parameter under some other
        // identifier than the one in the table. It has to come before the move below, which leaves
        // p empty.
        jassert (p->paramID == row.id);
        // Ownership passes to the layout, which holds the parameter until the value tree state
        // takes it over.
        l.add (std::move (p));
    }
}
} // namespace

// The group sizes are 4, 2, 9, 54, 6, 6, 38, 36 and 177, which add up to 332. One row inserted in
// kChainRows would move "pq1_f" from 119 to 120 and shift everything behind it, so a new parameter
// belongs at the end of kLateRows. The index notes beside the calls are not checked by the code
// and have to be updated by hand.
juce::AudioProcessorValueTreeState::ParameterLayout VoixCatalogue::layout()
{
    Layout l;
    trobe::ProcessorBase::addBaseParameters (l); // 0..3
    // TakeTuner decides how many parameters its calls add, so growing one of its groups moves all
    // the tables that follow, even though nothing in this function changes.
    trobe::TakeTuner::addCleanParams (l);  // 4..5
    trobe::TakeTuner::addTuneParams (l);   // 6..14
    addRows (l, kChainRows);               // 15..68
    // The high and low groups have the same six-parameter shape and mirrored numbers: 12 with
    // -0.35 here, -12 with 0.35 below. The second and third arguments keep their identifiers and
    // names apart.
    trobe::TakeTuner::addHarmonyParams (l, "high", "High", 12, -0.35f); // 69..74
    trobe::TakeTuner::addHarmonyParams (l, "low", "Low", -12, 0.35f);   // 75..80
    addRows (l, kChoirRows);               // 81..118
    // Starts at 1 because n goes into the identifiers, "pq1" to "pq6", and addEqPoint subtracts
    // one for its table.
    for (int n = 1; n <= 6; ++n)           // 119..154
        addEqPoint (l, n);
    // The last group, so rows appended to its table get indices from 332 on and leave the existing
    // ones alone.
    addRows (l, kLateRows);                // 155..331
    // A layout can be moved but not copied, as it owns its parameters. Each call to this function
    // therefore builds a fresh set.
    return l;
}
