#include "vocal/ui/panel/chain_rack.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/engine/choir_scene.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/views/fx/reverb_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace trobe::ui
{
namespace
{
// Chain order: Fuzz/Mod sits between Tremolo and -12.
constexpr std::array<int, 17> kOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 9, 10, 11, 12, 13, 15, 16};
constexpr int kBeat = 15;

juce::String percent (float v)
{
    return juce::String ((int)std::lround (v * 100.0));
}

// Shortest form, decimal point in both languages: -12, -6.5.
juce::String shortForm (float v)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.6g", (double)v);
    return buffer;
}

juce::String tr (bool french, const char* en, const char* fr)
{
    return Txt{en, fr}.text (french);
}

int truncated (float v)
{
    return (int)v;
}
} // namespace

ChainRack::ChainRack (VoixProcessor& p) : processor (p)
{
    startTimer (250);
}

ChainRack::~ChainRack()
{
    stopTimer();
}

int ChainRack::rowCount() const
{
    auto n = 16;
    if (processor.paramValue ("role") > 0.5f) ++n;
    if (!processor.hasKeyReference()) --n;
    return n;
}

int ChainRack::moduleAt (int row) const
{
    const auto withBeat = processor.hasKeyReference();
    int index = 0;
    for (auto m : kOrder)
    {
        if (m == kBeat && !withBeat) continue;
        if (index++ == row) return m;
    }
    return 3;
}

float ChainRack::cellHeight() const
{
    return std::min (389.0f / (float)std::max (1, rowCount()), 35.0f);
}

juce::Rectangle<float> ChainRack::rowArea (int row) const
{
    const auto c = cellHeight();
    return {6.0f, 28.0f + (float)row * c, (float)getWidth() - 12.0f, c - 4.0f};
}

juce::Rectangle<float> ChainRack::lampArea (int row) const
{
    const auto c = cellHeight();
    return {(float)getWidth() - 30.0f, 28.0f + (float)row * c + (c - 4.0f) / 2.0f - 6.0f, 12.0f, 12.0f};
}

int ChainRack::rowAt (juce::Point<float> p) const
{
    const auto n = rowCount();
    for (int i = 0; i < n; ++i)
    {
        const auto r = rowArea (i);
        if (p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom()) return i;
    }
    return -1;
}

int ChainRack::moduleLayer (int module)
{
    switch (module)
    {
    case 6:
        return 4;
    case 9:
        return 3;
    case 10:
        return 2;
    case 11:
        return 5;
    case 13:
        return 6;
    default:
        return 1;
    }
}

const char* ChainRack::muteParam (int module)
{
    switch (module)
    {
    case 6:
        return "space_mute";
    case 9:
        return "low_mute";
    case 10:
        return "high_mute";
    case 11:
        return "choir_mute";
    case 13:
        return "vb_mute";
    default:
        return "lead_mute";
    }
}

juce::String ChainRack::hzText (float hz)
{
    if (hz >= 1000.0f) return juce::String (hz / 1000.0f, 1) + " kHz";
    return juce::String ((int)std::lround (hz)) + " Hz";
}

juce::String ChainRack::moduleStatus (int module) const
{
    const auto f = french;
    const auto v = [this] (const char* id) { return processor.paramValue (id); };
    auto* tuner = processor.takeTuner();
    switch (module)
    {
    case 0:
    {
        if (tuner != nullptr && tuner->isCapturing()) return tr (f, "capturing…", "capture en cours…");
        if (tuner == nullptr || !tuner->hasTake())
            return tr (f, "press play: Tavine listens to your track", "lance la lecture : Tavine écoute ta piste");
        const auto n = (int)tuner->zones().size();
        return juce::String (n) + " zone" + (n > 1 ? "s" : "") + " · " + tr (f, "breaths ", "respirations ") +
               shortForm (v ("breaths")) + " dB";
    }
    case 1:
    {
        static const char* const en[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        static const char* const fr[]{"Do", "Do#", "Ré", "Ré#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
        juce::String key ("--");
        if (auto view = tuner != nullptr ? tuner->view() : nullptr)
        {
            const auto k = ((view->key % 12) + 12) % 12;
            key = tr (f, en[k], fr[k]) + (view->scaleMode == 1 ? "m" : "");
        }
        return key + tr (f, " · tune ", " · effet ") + percent (v ("tune")) + " %";
    }
    case 2:
        if (processor.eqLearnProgress() < 1.0f) return tr (f, "listening…", "écoute ta voix…");
        return "auto " + percent (v ("eq_match")) + " %";
    case 3:
    {
        // The meters hold positive reductions; the sum is shown as a positive amount.
        const auto r = processor.statusMeters.punchReductionDb.load (std::memory_order_relaxed) +
                       processor.statusMeters.smoothReductionDb.load (std::memory_order_relaxed);
        return "compression " + juce::String (std::abs (r), 1) + " dB";
    }
    case 4:
        // The length the reverb page shows: how long it rings on the voice.
        return percent (v ("rev_mix")) + " % · " +
               fxview::lengthText (fxview::reverbShape (*processor.tree(), processor.getSampleRate()).heardLength());
    case 5:
        return percent (v ("dly_mix")) + " %";
    case 6:
        return juce::String (v ("space_level"), 1) + " dB";
    case 7:
        return shortForm (v ("dbl_level")) + " dB · " + percent (v ("dbl_width")) + " %";
    case 8:
    {
        static const char* const rates[]{"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64"};
        const auto i = std::clamp (truncated (v ("trem_rate")), 0, 8);
        const auto rate = i < 8 ? juce::String (rates[i]) : juce::String (v ("trem_hz"), 1) + " Hz";
        return rate + " · " + shortForm (v ("trem_depth")) + " dB";
    }
    case 9:
        return shortForm (v ("low_level")) + " dB";
    case 10:
        return shortForm (v ("high_level")) + " dB";
    case 11:
    {
        static const int singers[]{4, 8, 12, 16};
        return juce::String (singers[std::clamp (truncated (v ("ch_singers")), 0, 3)]) + tr (f, " voices", " voix") +
               " · " + shortForm (v ("ch_level")) + " dB";
    }
    case 12:
    {
        // The style by the name its character field and style buttons show, in either language.
        const auto names = characterNames (12);
        const auto style = (size_t)std::clamp (truncated (v ("fx_style")), 0, 3);
        auto text = style < names.size() ? names[style].text (false) : juce::String();
        if (tuner != nullptr && tuner->fxManual()) text << tr (f, " · edited", " · retouché");
        return text;
    }
    case 13:
    {
        static const Txt forms[]{{"following", "qui suit"}, {"dropped voice", "voix descendue"}, {"both", "les deux"}};
        return forms[std::clamp (truncated (v ("vb_form")), 0, 2)].text (f) + " · " + shortForm (v ("vb_level")) +
               " dB";
    }
    case 14:
    {
        static const Txt types[]{{"chorus", "chorus"}, {"ensemble", "ensemble"}, {"flanger", "flanger"},
                                 {"phaser", "phaser"}, {"rotary", "rotatif"},    {"auto-wah", "wah auto"},
                                 {"ring", "ring"}};
        juce::String text;
        if (v ("mod_mix") > 0.005f)
            text << types[std::clamp (truncated (v ("mod_type")), 0, 6)].text (f) << " " << percent (v ("mod_mix"))
                 << " %";
        if (v ("mod_fuzz") > 0.005f)
            text << (text.isEmpty() ? "" : " · ") << "fuzz " << percent (v ("mod_fuzz")) << " %";
        return text.isEmpty() ? tr (f, "nothing", "rien") : text;
    }
    case 15:
    {
        auto& beat = processor.beatModule();
        // Off, the module sends nothing and its link state stays "no link" whether or not Key is
        // there: the text says what the key strip shows instead.
        if (v ("prod_on") < 0.5f)
            return keyOnTheBeat() ? tr (f, "off · Key is on the beat: switch on to shape it",
                                        "coupé · Key est sur la prod : allume pour la régler")
                                  : tr (f, "off · put Key on your beat", "coupé · pose Key sur ta prod");
        switch (beat.status.load (std::memory_order_relaxed))
        {
        case BeatModule::delivered:
        {
            juce::String text;
            const auto hp = beat.highPassHz.load (std::memory_order_relaxed);
            const auto lp = beat.lowPassHz.load (std::memory_order_relaxed);
            if (hp > 21.0f) text << "HP " << hzText (hp) << " · ";
            if (lp < 19500.0f) text << "LP " << hzText (lp) << " · ";
            text = text.isEmpty() ? tr (f, "beat linked · open", "prod reliée · ouverte") : text.dropLastCharacters (3);
            if (v ("prod_voice") > 0.5f) text << tr (f, " · voice too", " · voix aussi");
            return text;
        }
        case BeatModule::sidechainOnly:
            return tr (f, "sidechain: put Key on the beat to filter it",
                       "sidechain : pose Key sur la prod pour la filtrer");
        case BeatModule::leased:
            return tr (f, "another Tavine drives this beat", "une autre Tavine commande cette prod");
        default:
            // On and chosen in the key strip, but its slot not answering yet (the host has not
            // played since): the link is there, the beat is not heard.
            return keyOnTheBeat() ? tr (f, "Key chosen · waiting for the beat to play",
                                        "Key choisie · en attente de la lecture de la prod")
                                  : tr (f, "put Key on your beat", "pose Key sur ta prod");
        }
    }
    case 16:
    {
        if (truncated (v ("role")) == 4)
        {
            if (tuner != nullptr && tuner->sceneProgress.load (std::memory_order_relaxed) >= 0.0f)
                return tr (f, "finding the sections…", "repérage des pupitres…");
            auto scene = tuner != nullptr ? tuner->choirScene() : nullptr;
            if (scene == nullptr)
                return tr (f, "press play: Tavine listens to the choir", "lance la lecture : Tavine écoute le chœur");
            const auto n = (int)scene->voices;
            return juce::String (n) + tr (f, " section", " pupitre") + (n > 1 ? "s" : "") +
                   tr (f, " · width ", " · largeur ") + percent (v ("cs_width")) + " %";
        }
        return juce::String ((int)std::lround (v ("s3_az"))) + juce::String::fromUTF8 ("° · distance ") +
               percent (v ("s3_dist")) + " %";
    }
    default:
        return {};
    }
}

bool ChainRack::keyOnTheBeat() const
{
    // The key strip names the chosen source; a live key slot counts even before it is chosen.
    return processor.hasKeySource() || processor.sidechainSourceKind() == 2;
}

juce::String ChainRack::tooltipFor (int module) const
{
    if (module < 0 || module >= page::modules) return {};
    return kModules[(size_t)module].help.text (french) + "  (" + moduleStatus (module) + ")" +
           tr (french, "  · Red light = on / off.", "  · Voyant rouge = marche / arrêt.");
}

void ChainRack::toggleModule (int module)
{
    auto* tree = processor.tree();
    auto* p = tree != nullptr ? tree->getParameter (kModules[(size_t)module].power) : nullptr;
    if (p == nullptr) return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
    p->endChangeGesture();
}

void ChainRack::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.position);
    if (row != hoveredRow)
    {
        hoveredRow = row;
        repaint();
    }
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Rebuilt on every move: the status (which locks the tuner's lists) is only read here.
    setTooltip (row >= 0 ? tooltipFor (moduleAt (row)) : juce::String());
}

void ChainRack::mouseExit (const juce::MouseEvent&)
{
    hoveredRow = -1;
    repaint();
}

void ChainRack::mouseUp (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.position);
    if (row < 0) return;
    const auto m = moduleAt (row);
    if (lampArea (row).expanded (10.0f).contains (e.position))
        toggleModule (m);
    else if (onSelect)
        onSelect (m);
    repaint();
}

juce::Colour ChainRack::selectedPlateTop()
{
    return themed (0xff5c5d63);
}

juce::Colour ChainRack::selectedNameColour()
{
    return themed (0xffffffff); // white on the dark plates, dark on Alu's light one
}

void ChainRack::paint (juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto c = cellHeight();
    g.setFont (Fonts::bold (13.0f));
    g.setColour (softTextColour());
    drawSpacedText (g, french ? juce::String::fromUTF8 ("CHAÎNE") : juce::String ("CHAIN"),
                    {16.0f, 2.0f, 120.0f, 28.0f}, juce::Justification::centredLeft, 2.4f);

    const auto solo = truncated (processor.paramValue ("solo"));
    const auto choirRole = truncated (processor.paramValue ("role")) == 4;
    const auto n = rowCount();
    for (int i = 0; i < n; ++i)
    {
        const auto m = moduleAt (i);
        const auto& info = kModules[(size_t)m];
        const auto on = processor.paramValue (info.power) > 0.5f;
        const auto selected = m == selectedModule;
        const auto row = rowArea (i);
        if (selected)
        {
            paintMetalPlate (g, row, 8.0f, selectedPlateTop(), themed (0xff34353a), 0.8f);
            drawPlateBevel (g, row, 8.0f, false);
            g.setColour (accentColour());
            g.fillRoundedRectangle (9.0f, row.getCentreY() - (c - 20.0f) / 2.0f, 4.0f, std::max (0.0f, c - 20.0f),
                                    2.0f);
        }
        else if (i == hoveredRow)
        {
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            g.fillRoundedRectangle (row, 8.0f);
        }

        g.setFont (Fonts::bold (14.0f));
        g.setColour (selected ? textColour() : dimTextColour());
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (13.0f, row.getY(), 21.0f, c - 4.0f),
                    juce::Justification::centredRight, false);

        drawModuleIcon (g, info.icon, {38.0f, row.getCentreY() - 11.0f, 22.0f, 22.0f},
                        on ? moduleColour (m) : dimTextColour());

        const auto muted = processor.paramValue (muteParam (m)) > 0.5f;
        const auto layer = moduleLayer (m);
        const auto dimmed = muted || (solo != 0 && solo != layer);
        const auto lamp = lampArea (i);
        if (muted || solo == layer)
        {
            const juce::Rectangle<float> badge (lamp.getX() - 13.0f - 7.5f, lamp.getCentreY() - 7.5f, 15.0f, 15.0f);
            g.setColour (muted ? hotColour() : accentColour());
            g.fillRoundedRectangle (badge, 3.5f);
            g.setColour (muted ? juce::Colours::white : palette (Colour::inkOnAccent));
            g.setFont (Fonts::bold (11.0f));
            g.drawText (muted ? "M" : "S", badge.translated (0.0f, 0.5f), juce::Justification::centred, false);
        }

        const auto name = m == page::space3dModule && choirRole ? kChoir3dTitle.text (french) : info.name.text (french);
        auto colour = !on ? dimTextColour() : selected ? selectedNameColour() : textColour();
        if (dimmed)
            colour = colour.withAlpha ((juce::uint8)std::min (255, (int)std::lround (colour.getAlpha() * 0.45)));
        g.setColour (colour);
        g.setFont (Fonts::bold (16.5f));
        g.drawFittedText (name, juce::Rectangle<int> (66, (int)row.getY(), (int)W - 102, (int)(c - 4.0f)),
                          juce::Justification::centredLeft, 1, 0.75f);

        g.setColour (juce::Colours::black);
        g.fillEllipse (lamp.getX() - 2.5f, lamp.getY() - 2.5f, 17.0f, 17.0f);
        if (on)
        {
            g.setColour (hotColour().withAlpha (0.3f));
            g.fillEllipse (lamp.expanded (5.0f));
            g.setGradientFill (juce::ColourGradient (themed (0xffff9a8e), lamp.getX() + 4.0f, lamp.getY() + 1.0f,
                                                     hotColour(), lamp.getX() + 6.0f, lamp.getY() + 12.0f, true));
        }
        else
            g.setGradientFill (metalGradient (lamp));
        g.fillEllipse (lamp);
    }
}
} // namespace trobe::ui
