#include "vocal/ui/analysis/analysis_rows.h"

#include "foundation/texts.h"
#include "vocal/engine/choir_scene.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/views/fx/reverb_shape.h"

#include <algorithm>
#include <cmath>

namespace trobe::report
{
namespace
{
juce::String tr (bool french, const char* fr, const char* en)
{
    return Txt{en, fr}.text (french);
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

juce::String rounded (double v)
{
    return juce::String ((long long)std::llround (v));
}

juce::String percent (float v)
{
    return rounded (v * 100.0) + " %";
}

bool on (float v)
{
    return v > 0.5f;
}

// A module's row is titled with the name the module strip gives it.
juce::String moduleName (int module, bool french)
{
    return ui::kModules[(size_t)module].name.text (french);
}

const char* const rootsFr[12]{"Do", "Do#", "Ré", "Ré#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
const char* const rootsEn[12]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const Txt registers[4]{{"sopranos", "sopranos"}, {"altos", "altos"}, {"tenors", "ténors"}, {"basses", "basses"}};
const Txt effectNames[7]{{"Chorus", "Chorus"}, {"Ensemble", "Ensemble"}, {"Flanger", "Flanger"}, {"Phaser", "Phaser"},
                         {"Rotary", "Rotatif"}, {"Auto-wah", "Wah auto"},  {"Ring", "Ring"}};

juce::String inputText (const ReportValues& v, bool f)
{
    if (!on (v.inAuto))
        return tr (f, "Automatique éteint : la voix entre telle quelle", "Auto off: the voice goes in as it is");
    const auto g = v.autoGainDb;
    if (std::abs (g) < 0.5f)
        return tr (f, "Ta voix est déjà au bon niveau pour la chaîne", "Your voice is already at the right level for the chain");
    return tr (f, "Ta voix est ", "Your voice is ") +
           (g > 0.0f ? tr (f, "remontée de ", "raised by ") : tr (f, "baissée de ", "lowered by ")) +
           oneDecimal (std::abs (g)) +
           tr (f, " dB avant la chaîne, pour que les compresseurs travaillent au bon niveau",
               " dB before the chain, so the compressors work at the right level");
}

juce::String registerWord (float hz, bool f)
{
    if (hz < 165.0f) return tr (f, "voix grave", "low voice");
    if (hz < 260.0f) return tr (f, "voix médium", "mid voice");
    return tr (f, "voix aiguë", "high voice");
}

juce::String choirText (const ReportValues& v, bool f)
{
    if (v.sceneProgress >= 0.0f)
        return tr (f, "Repérage des pupitres… ", "Finding the sections… ") + rounded (v.sceneProgress * 100.0) + " %";
    if (!v.hasScene)
        return tr (f, "Les pupitres seront repérés dès que la prise sera prête.",
                   "The sections will be found as soon as the take is ready.");
    auto text = juce::String ((int)v.sectionRegisters.size()) +
                tr (f, " pupitre(s) trouvé(s) par registre : ", " section(s) found by register: ");
    for (size_t i = 0; i < v.sectionRegisters.size(); ++i)
    {
        if (i > 0) text << ", ";
        const auto level = i < v.sectionLevelsDb.size() ? v.sectionLevelsDb[i] : 0.0f;
        text << registers[std::clamp (v.sectionRegisters[i], 0, 3)].text (f) << " " << (level >= 0.0f ? "+" : "")
             << oneDecimal (level) << " dB";
    }
    return text + tr (f, " · chacun placé dans la scène 3D · pas d'accordage note par note",
                      " · each placed in the 3D stage · no note-by-note tuning");
}

juce::String eqText (const ReportValues& v, bool f)
{
    if (v.eqLearned < 1.0f) return tr (f, "Écoute encore ta voix…", "Still listening to your voice…");
    const auto& c = v.eqCorrectionDb;
    const auto hi = (int)(std::max_element (c.begin(), c.end()) - c.begin());
    const auto lo = (int)(std::min_element (c.begin(), c.end()) - c.begin());
    const auto hz = [] (int band) { return 160.0f * std::pow (2.0f, (float)band / 3.0f); };
    return tr (f, "Coupe ", "Cut ") + oneDecimal (c[(size_t)lo]) + " dB " + tr (f, "à ", "at ") +
           bandFrequencyText (hz (lo)) + " · " + tr (f, "monte ", "boost ") + "+" + oneDecimal (c[(size_t)hi]) + " dB " +
           tr (f, "à ", "at ") + bandFrequencyText (hz (hi)) + " · " +
           tr (f, "vers la couleur des voix que tu aimes", "toward the tone of the vocals you love");
}
} // namespace

juce::String bandFrequencyText (float hz)
{
    if (hz >= 1000.0f) return oneDecimal (hz / 1000.0f) + " kHz";
    return juce::String ((int)hz) + " Hz";
}

juce::String plain (double v)
{
    if (std::abs (v) < 5.0e-7) return "0";
    auto s = juce::String (v, 6 - std::max (1, (int)std::floor (std::log10 (std::abs (v))) + 1));
    if (s.containsChar ('.')) s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

ReportValues readValues (const VoixProcessor& p)
{
    ReportValues v;
    const auto pv = [&p] (const char* id) { return p.paramValue (id); };
    v.inAuto = pv ("in_auto");
    v.voixHz = pv ("voix_hz");
    v.breaths = pv ("breaths");
    v.tune = pv ("tune");
    v.role = pv ("role");
    v.preDrive = pv ("pre_drive");
    v.revOn = pv ("rev_on");
    v.revMix = pv ("rev_mix");
    if (auto* tree = p.tree()) v.revLength = (float)fxview::reverbShape (*tree, p.getSampleRate()).heardLength();
    v.dlyOn = pv ("dly_on");
    v.dlyMix = pv ("dly_mix");
    v.spaceOn = pv ("space_on");
    v.spaceLevel = pv ("space_level");
    v.spaceTime = pv ("space_time");
    v.dblOn = pv ("dbl_on");
    v.dblWidth = pv ("dbl_width");
    v.dblLevel = pv ("dbl_level");
    v.dblVoices = pv ("dbl_voices");
    v.tremOn = pv ("trem_on");
    v.tremDepth = pv ("trem_depth");
    v.modOn = pv ("mod_on");
    v.modMix = pv ("mod_mix");
    v.modType = pv ("mod_type");
    v.modFuzz = pv ("mod_fuzz");
    v.highOn = pv ("high_on");
    v.highLevel = pv ("high_level");
    v.lowOn = pv ("low_on");
    v.lowLevel = pv ("low_level");
    v.autoGainDb = p.statusMeters.autoGainDb.load (std::memory_order_relaxed);
    // The meters keep reductions as positive dB.
    v.punchReductionDb = -p.statusMeters.punchReductionDb.load (std::memory_order_relaxed);
    v.smoothReductionDb = -p.statusMeters.smoothReductionDb.load (std::memory_order_relaxed);
    if (const auto* tuner = p.takeTuner())
    {
        if (const auto view = tuner->view())
        {
            v.hasSnapshot = true;
            v.keyRoot = view->scale.root;
            v.minor = view->scaleMode == 1;
            v.heldNotes = view->heldNotes;
            v.heldCentred = view->heldNotesShown;
            v.breathSeconds = view->breathSeconds;
        }
        v.split = tuner->takeHasLayers.load (std::memory_order_relaxed);
        v.noiseZones = (int)tuner->zones().size();
        v.sceneProgress = tuner->sceneProgress.load (std::memory_order_relaxed);
        if (const auto scene = tuner->choirScene())
        {
            v.hasScene = true;
            // The record comes from the render worker: never trust its count past the four slots.
            const auto n = std::clamp ((int)scene->voices, 0, 4);
            for (int i = 0; i < n; ++i)
                v.sectionRegisters.push_back (scene->section[i]);
        }
    }
    v.sectionLevelsDb = p.choirSectionLevels();
    v.eqLearned = p.eqLearnProgress();
    for (int k = 0; k < 21; ++k)
        v.eqCorrectionDb[(size_t)k] = p.eqBandCorrection (k);
    return v;
}

std::vector<Row> buildRows (const ReportValues& v, bool f)
{
    std::vector<Row> rows;
    rows.push_back ({0, tr (f, "Entrée", "Input"), inputText (v, f)});
    rows.push_back ({3, tr (f, "Ta voix", "Your voice"),
                     rounded (v.voixHz) + " Hz " + tr (f, "en moyenne · ", "on average · ") + registerWord (v.voixHz, f)});
    if (v.hasSnapshot)
    {
        auto text = (v.split ? tr (f, "Séparée par l'IA · ", "Split by the AI · ") : tr (f, "Sans séparation IA · ", "No AI split · ")) +
                    oneDecimal (v.breathSeconds) + tr (f, " s de respirations, à ", " s of breaths, at ") + plain (v.breaths) +
                    " dB";
        if (v.noiseZones > 0)
            text << " · " << v.noiseZones << tr (f, " zone(s) de parasites nettoyée(s)", " noise zone(s) cleaned");
        rows.push_back ({0, moduleName (0, f), text});
    }
    if (v.hasSnapshot)
    {
        const auto root = juce::String (juce::CharPointer_UTF8 ((f ? rootsFr : rootsEn)[((v.keyRoot % 12) + 12) % 12]));
        rows.push_back ({1, moduleName (1, f),
                         root + (v.minor ? tr (f, " mineur", " minor") : tr (f, " majeur", " major")) + " · " +
                             juce::String (v.heldCentred) + "/" + juce::String (v.heldNotes) +
                             tr (f, " notes tenues recentrées · effet ", " held notes centred · tuned effect ") +
                             percent (v.tune)});
    }
    else
        rows.push_back ({1, moduleName (1, f),
                         tr (f, "Pas encore de prise : lance la lecture, Tavine écoute ta piste toute seule.",
                             "No take yet: press play, Tavine listens to your track by itself.")});
    if ((int)v.role == 4) rows.push_back ({16, tr (f, "Chœur 3D", "Choir 3D"), choirText (v, f)});
    rows.push_back ({2, moduleName (2, f), eqText (v, f)});
    const auto c = -(v.punchReductionDb + v.smoothReductionDb);
    rows.push_back (
        {3, moduleName (3, f),
         (c > 0.05f ? "Compression " + oneDecimal (c) + tr (f, " dB en ce moment", " dB right now")
                    : tr (f, "Compression : lance la lecture pour la voir", "Compression: press play to see it")) +
             tr (f, " · lampe ", " · tube ") + rounded (v.preDrive) + " dB"});
    if (on (v.revOn))
    {
        auto text = fxview::lengthText (v.revLength) + " · " + tr (f, "dosage ", "mix ") + percent (v.revMix);
        if (on (v.dlyOn)) text << tr (f, " · écho ", " · echo ") << percent (v.dlyMix);
        rows.push_back ({4, moduleName (4, f), text});
    }
    if (on (v.spaceOn))
        rows.push_back ({6, moduleName (6, f),
                         tr (f, "Réverbe de fond ", "Background reverb ") + oneDecimal (v.spaceTime) + " s, " +
                             oneDecimal (v.spaceLevel) + " dB"});
    if (on (v.dblOn))
        rows.push_back ({7, moduleName (7, f),
                         juce::String (on (v.dblVoices) ? "4 " : "2 ") + "copies " + plain (v.dblLevel) + " dB · " +
                             tr (f, "largeur ", "width ") + percent (v.dblWidth)});
    if (on (v.tremOn))
        rows.push_back (
            {8, moduleName (8, f), tr (f, "voix hachée, ", "voice chopped, ") + plain (v.tremDepth) + " dB"});
    if (on (v.modOn))
    {
        auto text = effectNames[std::clamp ((int)v.modType, 0, 6)].text (f) + " " + percent (v.modMix);
        if (v.modFuzz > 0.005f) text << " · fuzz " << percent (v.modFuzz);
        rows.push_back ({14, moduleName (14, f), text});
    }
    if (on (v.highOn) || on (v.lowOn))
    {
        juce::String text;
        if (on (v.lowOn)) text << juce::String (juce::CharPointer_UTF8 ("−12 ")) << plain (v.lowLevel) << " dB  ";
        if (on (v.highOn)) text << "+12 " << plain (v.highLevel) << " dB";
        rows.push_back ({10, "Octaves", text});
    }
    return rows;
}
} // namespace trobe::report
