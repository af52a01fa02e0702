/*
 * Builds the list of 31 built-in characters on first use, hands out references to it and sorts 22
 * of its entries into five roles. An entry is found by its position, but its role is found by its
 * English name: characterRole() turns the index into a name and looks that name up in kGrouped.
 * Position therefore ties the list to saved states and to the automatic EQ, while spelling ties it
 * to the role table. The processor's own methods forward to these lookups, and roleNames() gives
 * the labels in the order of the role numbers.
 */
#include "vocal/processor/voix_processor.h"

#include <cstring>

// The built-in characters. Indices 0..30 never move: stored states and the automatic EQ refer
// to them by index. A list may name one parameter twice; applying it leaves the later value.

namespace
{
using Preset = trobe::ProcessorBase::FactoryPreset;

// Entry n belongs to row n of characterTable() in the automatic EQ. Two entries also spell out EQ
// points that the same row holds: Drill Lead, at index 20, sets point 1 to 250 Hz, -0.5 dB and Q
// 0.7, exactly as row 20 does, and Silk R&B at index 21 repeats values of row 21. Changing one
// side alone makes the preset and AutoEq::defaultPoints() disagree. The two pitched characters, 29
// and 30, have replacement points in their rows but name no pq parameter here.
std::vector<Preset> buildCharacters()
{
    // A new character goes after the last entry, since inserting one shifts all that follow. The
    // lists are partial: Solo Mic names three parameters and Original Signature none, so an entry
    // on its own does not describe a complete sound. Order inside a list matters where an ID is
    // repeated: Back Room gives rev_duck 10.5 near the start and 5 further down, so it ends at 5,
    // and swapping them would change the character. The closing flag is true for exactly the nine
    // entries whose names are absent from kGrouped.
    return {
        { "Signature", "Signature",
          { { "rev_mix", 0.31f }, { "rev_duck", 10.5f }, { "rev_clear", 0.64f }, { "rev_l1", 0 }, { "rev_l2", 0 },
            { "rev_l3", 0.02f }, { "rev_l4", 0.06f }, { "rev_front", 1 }, { "air", 0.13f }, { "opto_thr", -12 },
            { "grain_clean", 1 }, { "keep_warm", 1 }, { "rev_soft", 1 }, { "rev_time", 1.8f }, { "rev_lowcut", 150 },
            { "dly_mix", 0.27f }, { "dly_duck", 13 }, { "dly_fb", 0.3f }, { "dly_tone", 4200 }, { "dly_time", 3 },
            { "dly_spread", 0 }, { "ds_thr", -22 }, { "ch_harmony", 7 }, { "natural", 1 }, { "tune", 1 },
            { "eq_mud", 0.2f }, { "fx_far", 0.6f } },
          false },
        { "Solo Mic", "Micro Solo", { { "high_on", 0 }, { "low_on", 0 }, { "space_on", 0 } }, true },
        { "Octave Stack", "Octaves Empilées",
          { { "eq_mud", 0.3f }, { "dly_width", 0.35f }, { "fx_far", 0.7f }, { "high_on", 1 }, { "low_on", 1 },
            { "high_level", -7 }, { "low_level", -6 }, { "high_doubles", 0.6f }, { "low_doubles", 0.6f } },
          false },
        { "Shadow Octaves", "Octaves Fantômes",
          { { "eq_mud", 0.3f }, { "dly_width", 0.35f }, { "fx_far", 0.7f }, { "high_on", 1 }, { "low_on", 1 },
            { "high_level", -16 }, { "low_level", -15 }, { "high_doubles", 0.8f }, { "low_doubles", 0.8f } },
          false },
        { "Close Mic", "Micro Proche",
          { { "eq_mud", 0.3f }, { "fx_far", 0.7f }, { "rev_mix", 0.06f }, { "space_on", 0 }, { "high_on", 0 },
            { "low_on", 0 } },
          false },
        { "Garage Slap", "Écho de Garage",
          { { "dly_on", 1 }, { "dly_mix", 0.22f }, { "dly_time", 0 }, { "dly_fb", 0.12f }, { "rev_time", 2.8f } },
          true },
        { "Canyon", "Canyon",
          { { "dly_on", 1 }, { "dly_mix", 0.26f }, { "dly_time", 3 }, { "dly_fb", 0.38f }, { "rev_time", 5 },
            { "rev_mix", 0.36f } },
          true },
        { "Deep Pad", "Nappe Profonde",
          { { "eq_mud", 0.3f }, { "dly_width", 0.45f }, { "fx_far", 0.7f }, { "high_on", 0 }, { "low_on", 1 },
            { "low_level", -3 }, { "low_doubles", 0.45f }, { "low_width", 0.8f }, { "dly_on", 1 }, { "dly_mix", 0.18f },
            { "dly_time", 1 } },
          false },
        { "Panorama", "Panorama",
          { { "high_on", 1 }, { "low_on", 1 }, { "high_level", -10 }, { "low_level", -11 }, { "high_doubles", 0.85f },
            { "low_doubles", 0.85f }, { "high_width", 0.9f }, { "low_width", 0.9f }, { "space_time", 3.5f } },
          true },
        { "Gospel Choir", "Chœur Gospel",
          { { "eq_mud", 0.3f }, { "dly_width", 0.35f }, { "fx_far", 0.7f }, { "choir_on", 1 }, { "ch_singers", 3 },
            { "ch_harmony", 6 }, { "ch_words", 1 }, { "ch_level", 1 }, { "ch_human", 0.65f }, { "ch_dist", 0.25f },
            { "ch_hall", 0.45f } },
          false },
        { "Cathedral Choir", "Chœur Cathédrale",
          { { "eq_mud", 0.3f }, { "dly_width", 0.4f }, { "fx_far", 0.7f }, { "choir_on", 1 }, { "ch_singers", 3 },
            { "ch_harmony", 7 }, { "ch_words", 2 }, { "ch_dist", 0.8f }, { "ch_hall", 0.85f }, { "ch_level", -1 } },
          false },
        { "Pure Take", "Prise Pure", { { "tune", 0 } }, true },
        { "Chrome Tune", "Accord Chromé", { { "tune", 1 }, { "speed", 5 } }, true },
        { "Velvet", "Velours", { { "pre_drive", 10 }, { "pre_hf", 1 }, { "fet_thr", -12 }, { "air", 0.05f } }, true },
        { "Crystal Air", "Air Cristal", { { "pre_hf", 6 }, { "air", 0.35f }, { "rev_mix", 0.38f } }, true },
        { "Live Stage", "Scène Live",
          { { "eq_mud", 0.3f }, { "fx_far", 0.7f }, { "rev_time", 1 }, { "rev_mix", 0.2f }, { "air", 0 },
            { "pre_hf", 0 }, { "eq_air", -4 }, { "eq_tame", 1 }, { "fet_thr", -3 }, { "opto_thr", -6 },
            { "mb_amount", 0.1f }, { "ds_freq", 6000 }, { "ds_range", 24 }, { "ds_thr", -50 }, { "high_on", 1 },
            { "low_on", 1 }, { "high_level", -9 }, { "low_level", -9 }, { "high_doubles", 0.8f },
            { "low_doubles", 0.8f }, { "high_width", 1 }, { "low_width", 1 }, { "sortie", -7 } },
          false },
        { "Live Stage Solo", "Scène Live Solo",
          { { "eq_mud", 0.3f }, { "fx_far", 0.7f }, { "rev_time", 1 }, { "rev_mix", 0.2f }, { "air", 0 },
            { "pre_hf", 0 }, { "eq_air", -4 }, { "eq_tame", 1 }, { "fet_thr", -3 }, { "opto_thr", -6 },
            { "mb_amount", 0.1f }, { "ds_freq", 6000 }, { "ds_range", 24 }, { "ds_thr", -50 }, { "high_on", 0 },
            { "low_on", 0 }, { "sortie", -7 } },
          false },
        { "Original Signature", "Signature d'origine", {}, true },
        { "Ambient Float", "Nappe Aérienne",
          { { "eq_mud", 0.3f }, { "dly_width", 0.5f }, { "fx_far", 0.7f }, { "air", 0.13f }, { "opto_thr", -12 },
            { "grain_clean", 1 }, { "keep_warm", 1 }, { "rev_soft", 1 }, { "rev_mix", 0.26f }, { "rev_time", 4.5f },
            { "rev_pre", 100 }, { "rev_lowcut", 150 }, { "rev_duck", 12 }, { "dly_on", 1 }, { "dly_time", 3 },
            { "dly_mix", 0.2f }, { "dly_fb", 0.35f }, { "dly_spread", 0 }, { "tune", 0.9f }, { "speed", 8 },
            { "ds_thr", -18 }, { "ch_harmony", 7 }, { "natural", 1 } },
          false },
        { "Slapback", "Slapback",
          { { "eq_mud", 0.3f }, { "dly_width", 0.35f }, { "fx_far", 0.7f }, { "air", 0.13f }, { "opto_thr", -12 },
            { "grain_clean", 1 }, { "keep_warm", 1 }, { "rev_soft", 1 }, { "rev_mix", 0.16f }, { "rev_time", 1.1f },
            { "rev_pre", 10 }, { "rev_lowcut", 150 }, { "dly_on", 1 }, { "dly_time", 6 }, { "dly_mix", 0.26f },
            { "dly_fb", 0.1f }, { "dly_spread", 0 }, { "ds_thr", -22 }, { "ch_harmony", 7 }, { "natural", 1 } },
          false },
        { "Drill Lead", "Lead Drill",
          { { "eq_mud", 0.3f },    { "dly_width", 0.3f }, { "fx_far", 0.7f },    { "grain_clean", 1 },
            { "keep_warm", 1 },    { "natural", 1 },      { "tune", 0 },         { "high_on", 0 },
            { "low_on", 0 },       { "sat", 0.45f },      { "opto_thr", -16 },   { "opto_gain", 2 },
            { "ds_thr", -26 },     { "air", 0.25f },      { "pq1_f", 250 },      { "pq1_g", -0.5f },
            { "pq1_q", 0.7f },     { "pq2_f", 650 },      { "pq2_g", -3 },       { "pq2_q", 0.9f },
            { "pq5_f", 3500 },     { "pq5_g", 3 },        { "pq5_q", 0.7f },     { "pq6_f", 10000 },
            { "pq6_g", 9 },        { "pq6_q", 0.7f },     { "rev_soft", 1 },     { "rev_mix", 0.2f },
            { "rev_time", 1.9f },  { "rev_pre", 50 },     { "rev_duck", 16 },    { "rev_lowcut", 400 },
            { "dly_on", 1 },       { "dly_time", 1 },     { "dly_fb", 0.3f },    { "dly_mix", 0.16f },
            { "dly_spread", 0 },   { "choir_on", 1 },     { "ch_harmony", 7 },   { "ch_singers", 0 },
            { "ch_words", 0 },     { "ch_level", -8 },    { "ch_timing", 24 },   { "ch_detune", 20 },
            { "ch_vib", 0 } },
          false },
        { "Silk R&B", "R&B Soyeux",
          { { "eq_mud", 0.25f },  { "fx_far", 0.7f },    { "grain_clean", 1 },  { "keep_warm", 1 },
            { "natural", 1 },     { "tune", 0 },         { "high_on", 0 },      { "low_on", 0 },
            { "choir_on", 0 },    { "dly_on", 0 },       { "space_on", 0 },     { "air", 0 },
            { "sat", 0.1f },      { "hp_freq", 160 },    { "ds_thr", -12 },     { "opto_thr", -6 },
            { "eq_warmth", -3 },  { "pq1_f", 400 },      { "pq1_g", -5 },       { "pq1_q", 0.7f },
            { "pq2_f", 800 },     { "pq2_g", -3.5f },    { "pq2_q", 0.7f },     { "pq3_f", 550 },
            { "pq3_g", -5 },      { "pq3_q", 0.9f },     { "pq5_f", 3000 },     { "pq5_g", -10 },
            { "pq5_q", 0.8f },    { "pq6_t", 4 },        { "pq6_f", 5000 },     { "pq6_q", 0.6f },
            { "rev_soft", 1 },    { "rev_mix", 0.5f },   { "rev_time", 0.35f }, { "rev_size", 0.4f },
            { "rev_pre", 0 },     { "rev_hf", 4000 },    { "rev_lowcut", 150 }, { "sortie", 4 } },
          false },
        { "Studio Masters", "Studio Masters",
          { { "rev_mix", 0.31f },   { "rev_duck", 10.5f }, { "rev_clear", 0.64f }, { "rev_l1", 0 },
            { "rev_l2", 0 },        { "rev_l3", 0.02f },   { "rev_l4", 0.06f },    { "rev_front", 1 },
            { "air", 0.13f },       { "opto_thr", -12 },   { "grain_clean", 1 },   { "keep_warm", 1 },
            { "rev_soft", 1 },      { "rev_time", 1.8f },  { "rev_lowcut", 150 },  { "dly_mix", 0.27f },
            { "dly_duck", 13 },     { "dly_fb", 0.3f },    { "dly_tone", 4200 },   { "dly_time", 3 },
            { "dly_spread", 0 },    { "ds_thr", -22 },     { "ch_harmony", 7 },    { "natural", 1 },
            { "tune", 1 },          { "ds2", 0.5f },       { "crush", 0.45f },     { "sec_lift", 0.6f },
            { "fx_grain", 0.35f },  { "dly_lowcut", 350 }, { "dbl_on", 1 },        { "dbl_level", -16 },
            { "dbl_width", 0.6f },  { "dbl_detune", 6 },   { "dbl_time", 14 },     { "dbl_tone", 0 },
            { "lvl_ride", 0.4f },   { "eq_mud", 0.35f },   { "dbl_grain", 0.5f },  { "dly_width", 0.5f },
            { "fx_far", 0.8f } },
          false },
        { "Ping-Pong Throw", "Jet Ping-Pong",
          { { "rev_duck", 10.5f },   { "rev_clear", 0.64f }, { "rev_front", 1 },    { "opto_thr", -12 },
            { "grain_clean", 1 },    { "keep_warm", 1 },     { "rev_soft", 1 },     { "rev_lowcut", 150 },
            { "ch_harmony", 7 },     { "natural", 1 },       { "tune", 1 },         { "fx_far", 0.6f },
            { "air", 0.13f },        { "eq_mud", 0.3f },     { "rev_mix", 0.22f },  { "rev_time", 1.4f },
            { "rev_l3", 0 },         { "rev_l4", 0.04f },    { "dly_on", 1 },       { "dly_time", 2 },
            { "dly_mix", 0.3f },     { "dly_fb", 0.36f },    { "dly_spread", 0.85f }, { "dly_width", 0.3f },
            { "dly_tone", 3600 },    { "dly_duck", 6 },      { "dly_lowcut", 380 }, { "ds_thr", -24 } },
          false },
        { "Phone Line", "Ligne Téléphone",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "opto_thr", -12 },
            { "grain_clean", 1 },   { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },
            { "ch_harmony", 7 },    { "natural", 1 },       { "tune", 1 },          { "fx_far", 0.6f },
            { "air", 0 },           { "eq_air", -4 },       { "pre_drive", 12 },    { "pre_hf", 0 },
            { "crush", 0.35f },     { "hp_freq", 300 },     { "rev_mix", 0.14f },   { "rev_time", 0.8f },
            { "rev_l1", 0.12f },    { "dly_on", 1 },        { "dly_time", 1 },      { "dly_mix", 0.22f },
            { "dly_fb", 0.22f },    { "dly_spread", 0.4f }, { "dly_tone", 2600 },   { "dly_duck", 9 },
            { "dly_lowcut", 450 },  { "ds_thr", -24 } },
          false },
        { "Back Room", "Fond de Salle",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "opto_thr", -12 },
            { "grain_clean", 1 },   { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },
            { "ch_harmony", 7 },    { "natural", 1 },       { "tune", 1 },          { "fx_far", 0.6f },
            { "air", 0.05f },       { "eq_presence", -2 },  { "eq_mud", 0.3f },     { "rev_mix", 0.42f },
            { "rev_time", 2.6f },   { "rev_pre", 25 },      { "rev_duck", 5 },      { "rev_l3", 0.12f },
            { "rev_l4", 0.06f },    { "dly_on", 1 },        { "dly_time", 3 },      { "dly_mix", 0.2f },
            { "dly_fb", 0.3f },     { "dly_spread", 0.5f }, { "dly_tone", 3200 },   { "dly_duck", 8 },
            { "dly_lowcut", 350 },  { "ds_thr", -24 } },
          false },
        { "Tight Stack", "Doublage Serré",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "opto_thr", -12 },
            { "grain_clean", 1 },   { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },
            { "ch_harmony", 7 },    { "natural", 1 },       { "tune", 1 },          { "fx_far", 0.6f },
            { "air", 0.05f },       { "eq_air", -3 },       { "hp_freq", 190 },     { "lp_freq", 10000 },
            { "eq_mud", 0.35f },    { "rev_mix", 0.26f },   { "rev_time", 1.6f },   { "rev_l2", 0.05f },
            { "dbl_on", 1 },        { "dbl_voices", 1 },    { "dbl_level", 4 },     { "dbl_width", 1 },
            { "dbl_detune", 10 },   { "dbl_time", 14 },     { "dbl_tone", -2 },     { "ds_thr", -30 },
            { "dly_mix", 0.18f },   { "dly_fb", 0.25f },    { "dly_time", 3 },      { "dly_spread", 0 } },
          false },
        { "Wide Harmony", "Harmonies Larges",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "opto_thr", -12 },
            { "grain_clean", 1 },   { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },
            { "ch_harmony", 7 },    { "natural", 1 },       { "tune", 1 },          { "fx_far", 0.6f },
            { "air", 0.08f },       { "eq_air", -2 },       { "hp_freq", 180 },     { "lp_freq", 11000 },
            { "eq_mud", 0.3f },     { "rev_mix", 0.38f },   { "rev_time", 2.4f },   { "rev_l2", 0.1f },
            { "rev_l4", 0.05f },    { "dbl_on", 1 },        { "dbl_voices", 0 },    { "dbl_level", 5 },
            { "dbl_width", 1 },     { "dbl_detune", 6 },    { "dbl_time", 22 },     { "dbl_tone", -1 },
            { "ds_thr", -28 },      { "dly_mix", 0.15f },   { "dly_fb", 0.25f },    { "dly_time", 3 },
            { "dly_spread", 0 } },
          false },
        { "Gang Shout", "Gang",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "opto_thr", -12 },
            { "grain_clean", 1 },   { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },
            { "ch_harmony", 7 },    { "natural", 1 },       { "tune", 1 },          { "fx_far", 0.6f },
            { "air", 0.05f },       { "eq_air", -3 },       { "hp_freq", 190 },     { "lp_freq", 10000 },
            { "eq_mud", 0.4f },     { "pre_drive", 10 },    { "fet_thr", -16 },     { "rev_mix", 0.2f },
            { "rev_time", 1 },      { "rev_l1", 0.2f },     { "dbl_on", 1 },        { "dbl_voices", 1 },
            { "dbl_level", 4 },     { "dbl_width", 1 },     { "dbl_detune", 18 },   { "dbl_time", 26 },
            { "dbl_tone", -2 },     { "dbl_grain", 0.4f },  { "ds_thr", -30 },      { "dly_mix", 0.12f },
            { "dly_fb", 0.2f },     { "dly_time", 1 },      { "dly_spread", 0 } },
          false },
        { "Pitched Round", "Pitché Rond",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "grain_clean", 1 },
            { "keep_warm", 1 },     { "rev_soft", 1 },      { "rev_lowcut", 150 },  { "ch_harmony", 7 },
            { "natural", 1 },       { "tune", 0.8f },       { "rev_mix", 0.28f },   { "rev_time", 1.6f },
            { "rev_pre", 15 },      { "dly_on", 1 },        { "dly_mix", 0.2f },    { "dly_time", 2 },
            { "dly_duck", 13 },     { "dly_spread", 0 },    { "lead_shift", 12 },   { "hp_freq", 200 },
            { "lp_freq", 9000 },    { "air", 0 },           { "opto_thr", -20 } },
          false },
        { "Pitched Saturated", "Pitché Saturé",
          { { "rev_duck", 10.5f },  { "rev_clear", 0.64f }, { "rev_front", 1 },     { "keep_warm", 1 },
            { "rev_soft", 1 },      { "rev_lowcut", 150 },  { "ch_harmony", 7 },    { "tune", 0.8f },
            { "rev_mix", 0.2f },    { "rev_time", 1.2f },   { "dly_on", 1 },        { "dly_mix", 0.15f },
            { "dly_time", 2 },      { "dly_duck", 13 },     { "lead_shift", 12 },   { "lp_freq", 10000 },
            { "eq_air", 0 },        { "natural", 1 },       { "sat", 0.6f },        { "pre_drive", 12 },
            { "crush", 0.4f },      { "opto_thr", -28 },    { "fet_thr", -18 },     { "dbl_on", 1 },
            { "dbl_voices", 1 },    { "dbl_level", 3 },     { "dbl_width", 1 },     { "dbl_time", 8 } },
          false },
    };
}

// Grouped characters by English name; the nine hidden ones have no group.
struct Grouped
{
    // Must equal the entry's English name character for character, including case, spaces and
    // punctuation, as in "Ping-Pong Throw" or "Silk R&B". A misspelling raises no error: the
    // character simply loses its role and reports -1.
    const char* name;
    // Position of the role in the lists that roleNames() returns, 0 to 4. A value of 3, for
    // example, is labelled "PAD" in English and "NAPPE" in French, so a new role needs a label in
    // both lists as well.
    int role;
};
// The rows stand in role order for the reader only; the lookup stops at the first equal name, so
// they can be rearranged freely as long as no name appears twice with different roles. Roles 0 to
// 4 hold 9, 5, 4, 2 and 2 characters, 22 in all, which leaves 31 - 22 = 9 without one. A character
// added to the list needs a row here too, unless it is meant to stay ungrouped.
const Grouped kGrouped[] = {
    { "Signature", 0 },       { "Studio Masters", 0 },  { "Close Mic", 0 },         { "Live Stage", 0 },
    { "Live Stage Solo", 0 }, { "Drill Lead", 0 },      { "Silk R&B", 0 },          { "Pitched Round", 0 },
    { "Pitched Saturated", 0 }, { "Tight Stack", 1 },   { "Wide Harmony", 1 },      { "Gang Shout", 1 },
    { "Octave Stack", 1 },    { "Shadow Octaves", 1 },  { "Ping-Pong Throw", 2 },   { "Phone Line", 2 },
    { "Back Room", 2 },       { "Slapback", 2 },        { "Ambient Float", 3 },     { "Deep Pad", 3 },
    { "Gospel Choir", 4 },    { "Cathedral Choir", 4 },
};
} // namespace

// Returns the shared list itself, not a copy. The vector is const and is not rebuilt, so
// references to its entries and their indices stay valid for as long as the program runs normally,
// and repeated calls cost next to nothing.
const std::vector<trobe::ProcessorBase::FactoryPreset>& VoixCatalogue::characters()
{
    // Built at the first call rather than at program start, so it does not depend on the
    // initialisation order of other source files. If several threads arrive together, the language
    // lets one build the list while the others wait for it, which means that the first call
    // allocates memory and may block.
    static const std::vector<Preset> list = buildCharacters(); // thread-safe first use
    return list;
}

// Goes from index to name to role. Index 19 is "Slapback", which kGrouped places in role 2; index
// 8 is "Panorama", which has no row there, so the answer is -1. Because the name is the link,
// moving a row of kGrouped changes nothing, but renaming a character in the list without renaming
// its row takes its role away.
int VoixCatalogue::characterRole (int index)
{
    const auto& list = characters();
    // Runs before the list is indexed, because operator[] on a vector does no range check of its
    // own. With 31 entries, 0 to 30 pass, while -1 and 31 return here. The size is cast to int so
    // that a negative index is compared as a signed number and not turned into a huge unsigned
    // one.
    if (index < 0 || index >= (int) list.size())
        return -1;
    // A linear search is enough for 22 short rows. strcmp compares the text and not the pointers,
    // which matters because equal literals in two tables need not share an address. It also
    // compares whole names, so "Live Stage" does not match the row of "Live Stage Solo", although
    // one begins with the other.
    for (const auto& g : kGrouped)
        if (std::strcmp (g.name, list[(std::size_t) index].nameEn) == 0)
            return g.role;
    // The same -1 stands for an index out of range and for a character without a group, so a
    // caller that must tell them apart has to check the index itself. It cannot be used directly
    // as a position in roleNames(). AutoEq::roleAdjustments(), by contrast, clamps it to role 0,
    // whose list is empty, so such a character would keep its EQ points unadjusted.
    return -1;
}

// Passes on the reference without copying, so the processor keeps no list of its own. The index of
// a preset here is the same number that presetRole() expects and that AutoEq::defaultPoints()
// takes as its character; a filtered or sorted view of this list has to keep the original indices
// next to its entries.
const std::vector<trobe::ProcessorBase::FactoryPreset>& VoixProcessor::factoryPresets() const
{
    return characters();
}

// Can return -1, like the lookup behind it, so the result must be checked before it selects a
// label. Preset 9, "Gospel Choir", gives 4, the last position in roleNames(), while preset 1,
// "Solo Mic", gives -1 and has no label.
int VoixProcessor::presetRole (int index) const
{
    return characterRole (index);
}

// Both languages must list the same roles in the same positions, because the numbers in kGrouped
// are the only link between a character and its label. A label can be reworded at will, but
// swapping two of them in one language would file the characters under the wrong heading there.
juce::StringArray VoixProcessor::roleNames (bool french) const
{
    // The two escaped bytes are the UTF-8 form of the ligature in the last label. CharPointer_UTF8
    // is needed because a juce::String built from a plain char pointer expects ASCII. The escape
    // ends where it should because the following "U" is not a hexadecimal digit; a letter from A
    // to F in that place would be read as part of the number.
    if (french)
        return { "LEAD", "BACKS", "AD-LIBS", "NAPPE", juce::String (juce::CharPointer_UTF8 ("CH\xc5\x92UR")) };
    return { "LEAD", "BACKS", "AD-LIBS", "PAD", "CHOIR" };
}
