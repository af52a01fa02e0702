// The quick profiles of lists 1 to 4: data only. Values are plain (each parameter's own unit).
#include "vocal/ui/panel/characters/module_characters.h"

#include <array>

namespace trobe::ui
{
// quick_profiles.cpp declares this function itself rather than through a header, so the two
// declarations must be kept the same by hand. The array size is part of that agreement:
// quickProfiles reads entries 0 to 3 one by one, and a fifth list would need changes there as
// well.
std::array<ModuleCharacters, 4> buildQuickProfileTable();

// Order matters twice. A list's place fixes its number, since quickProfiles puts entry 0 at list
// 1, and a profile's place is the index that applyQuickProfile takes and currentQuickProfile
// returns, so moving a row changes what an index means. If two profiles gave the same values, the
// later one would never be reported, because the search stops at the first match. Values are
// snapped to the parameter's legal steps before use, so one that falls between two steps is
// applied as a legal one.
std::array<ModuleCharacters, 4> buildQuickProfileTable()
{
    // Each list holds the governed ids, then its profiles, each a name pair and the values it
    // sets. A governed id that a profile leaves out goes to the parameter's default: Open in list
    // 1 gives seven of ten ids, so picking it also resets fet_ratio, fet_gain and opto_gain. An
    // empty profile, such as Natural or Signature, is therefore all defaults and shifts when a
    // default changes. A profile's id must also be among the governed ids, or it is never read. In
    // list 4, no profile gives vb_lowcut or vb_gap_air, so every choice resets both.
    return { {
        // 1 dynamics
        { { "fet_thr", "fet_ratio", "fet_att", "fet_rel", "fet_gain", "opto_thr", "opto_gain", "ds_thr", "ds_range",
            "mb_amount" },
          { { { "Open", "Ouvert" },
              { { "fet_thr", -5 }, { "fet_att", 0.6f }, { "fet_rel", 200 }, { "opto_thr", -8 }, { "ds_thr", -22 },
                { "ds_range", 4 }, { "mb_amount", 0.25f } } },
            { { "Natural", "Naturel" }, {} },
            { { "Tight", "Serré" },
              { { "fet_thr", -15 }, { "fet_ratio", 1 }, { "fet_att", 0.3f }, { "fet_rel", 220 }, { "fet_gain", 3.5f },
                { "opto_thr", -18 }, { "opto_gain", 2 }, { "ds_thr", -28 }, { "ds_range", 8 }, { "mb_amount", 0.8f } } },
            { { "Radio", "Radio" },
              { { "fet_thr", -19 }, { "fet_ratio", 1 }, { "fet_att", 0.2f }, { "fet_rel", 160 }, { "fet_gain", 6 },
                { "opto_thr", -22 }, { "opto_gain", 4 }, { "ds_thr", -30 }, { "ds_range", 10 }, { "mb_amount", 1 } } },
            { { "Crushed", "Écrasé" },
              { { "fet_thr", -26 }, { "fet_ratio", 3 }, { "fet_att", 0.08f }, { "fet_rel", 110 }, { "fet_gain", 8 },
                { "opto_thr", -28 }, { "opto_gain", 5 }, { "ds_thr", -32 }, { "ds_range", 12 }, { "mb_amount", 1 } } } } },
        // 2 tube and tone
        { { "pre_drive", "pre_lf", "pre_hf", "sat", "vibe", "air", "hp_freq", "lp_freq" },
          { { { "Clean", "Propre" },
              { { "pre_drive", 2 }, { "pre_lf", 0 }, { "pre_hf", 1 }, { "sat", 0.05f }, { "vibe", 0.15f }, { "air", 0.1f },
                { "hp_freq", 90 }, { "lp_freq", 18000 } } },
            { { "Natural", "Naturel" }, {} },
            { { "Warm", "Chaud" },
              { { "pre_drive", 10 }, { "pre_lf", 1.5f }, { "pre_hf", 1 }, { "sat", 0.4f }, { "vibe", 0.5f },
                { "air", 0.05f }, { "lp_freq", 13500 } } },
            { { "Bright", "Brillant" },
              { { "pre_hf", 6 }, { "vibe", 0.3f }, { "air", 0.4f }, { "hp_freq", 130 }, { "lp_freq", 19000 } } },
            { { "Tape", "Bande" },
              { { "pre_drive", 13 }, { "pre_hf", 0 }, { "sat", 0.55f }, { "air", 0.08f }, { "lp_freq", 12000 } } },
            { { "Grit", "Grain" }, { { "pre_drive", 16 }, { "pre_hf", 3 }, { "sat", 0.7f }, { "vibe", 0.85f } } } } },
        // 3 reverb
        { { "rev_time", "rev_size", "rev_pre", "rev_mod", "rev_hf", "rev_lowcut" },
          { { { "Booth", "Cabine" },
              { { "rev_time", 0.5f }, { "rev_size", 0.35f }, { "rev_pre", 5 }, { "rev_mod", 0.15f }, { "rev_hf", 7000 },
                { "rev_lowcut", 250 } } },
            { { "Studio", "Studio" },
              { { "rev_time", 0.9f }, { "rev_size", 0.45f }, { "rev_pre", 12 }, { "rev_mod", 0.2f }, { "rev_hf", 8500 } } },
            { { "Plate", "Plaque" },
              { { "rev_time", 1.8f }, { "rev_size", 0.6f }, { "rev_pre", 20 }, { "rev_mod", 0.25f }, { "rev_hf", 12000 } } },
            { { "Hall", "Salle" },
              { { "rev_time", 2.8f }, { "rev_size", 1 }, { "rev_pre", 30 }, { "rev_mod", 0.35f }, { "rev_hf", 9000 },
                { "rev_lowcut", 280 } } },
            { { "Signature", "Signature" }, {} },
            { { "Infinite", "Infini" },
              { { "rev_time", 6 }, { "rev_size", 1.6f }, { "rev_pre", 60 }, { "rev_mod", 0.7f }, { "rev_hf", 6000 },
                { "rev_lowcut", 350 } } } } },
        // 4 vox bass
        { { "vb_wave", "vb_detune", "vb_punch", "vb_sat", "vb_drive", "vb_grit_lvl", "vb_breath", "vb_breath_tone",
            "vb_breath_puls", "vb_sub_hz", "vb_tone", "vb_lowcut", "vb_highcut", "vb_gap", "vb_gap_speed", "vb_gap_air",
            "vb_sub_body", "vb_fat" },
          { { { "Natural", "Naturel" }, {} },
            { { "Warm", "Chaud" },
              { { "vb_drive", 0.65f }, { "vb_tone", -30 }, { "vb_wave", 0.15f }, { "vb_breath", 0.35f },
                { "vb_highcut", 9000 } } },
            { { "Reese", "Reese" },
              { { "vb_detune", 0.95f }, { "vb_drive", 0.55f }, { "vb_tone", 10 }, { "vb_grit_lvl", 0.6f } } },
            { { "808", "808" },
              { { "vb_wave", 1 }, { "vb_punch", 0.8f }, { "vb_drive", 0.3f }, { "vb_grit_lvl", 0.3f }, { "vb_breath", 0.15f },
                { "vb_sub_hz", 200 }, { "vb_highcut", 4000 } } },
            { { "Fuzz", "Fuzz" },
              { { "vb_sat", 2 }, { "vb_drive", 0.8f }, { "vb_tone", 30 }, { "vb_grit_lvl", 0.65f }, { "vb_breath", 0.6f } } },
            { { "Metal", "Métal" },
              { { "vb_sat", 3 }, { "vb_drive", 0.7f }, { "vb_wave", 0.5f }, { "vb_tone", 20 }, { "vb_breath_puls", 0.7f } } },
            { { "Dark", "Sombre" },
              { { "vb_tone", -70 }, { "vb_highcut", 2500 }, { "vb_breath", 0.2f }, { "vb_breath_tone", 0.2f },
                { "vb_wave", 0.7f } } },
            { { "Airy", "Aérien" },
              { { "vb_breath", 0.9f }, { "vb_breath_tone", 0.75f }, { "vb_breath_puls", 0.15f }, { "vb_tone", 15 },
                { "vb_gap", 0.6f }, { "vb_gap_speed", 0.4f } } },
            { { "Deep Sub", "Profond" },
              { { "vb_grit_lvl", 0 }, { "vb_breath", 0 }, { "vb_sub_body", 0.06f }, { "vb_sub_hz", 120 } } },
            { { "Singing", "Chantant" },
              { { "vb_detune", 0.85f }, { "vb_wave", 0.5f }, { "vb_sat", 1 }, { "vb_drive", 0.45f }, { "vb_grit_lvl", 0.7f },
                { "vb_breath", 0 }, { "vb_tone", -80 }, { "vb_highcut", 700 }, { "vb_sub_body", 0.65f } } },
            { { "Fat", "Gras" },
              { { "vb_detune", 0.6f }, { "vb_sat", 2 }, { "vb_drive", 0.8f }, { "vb_grit_lvl", 0.9f }, { "vb_breath", 0.3f },
                { "vb_sub_hz", 120 }, { "vb_highcut", 12000 }, { "vb_sub_body", 0.45f }, { "vb_fat", 1 } } } } },
    } };
}
} // namespace trobe::ui
