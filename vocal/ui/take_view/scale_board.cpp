#include "vocal/ui/take_view/scale_board.h"

#include "foundation/texts.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/dsp/pitch/scale_mask.h"
#include "vocal/take/key_credit.h"
#include "vocal/ui/take_view/take_view_model.h"

#include <cmath>

namespace trobe::ui
{
ScaleBoard::KeyInfo ScaleBoard::resolve (const Inputs& in)
{
    KeyInfo k;
    bool minor = false;
    const bool heard = in.reading.found && in.reading.confidence > 0.15f;
    if (in.key != 0)
    {
        k.source = 0;
        k.root = ((in.key - 1) % 12 + 12) % 12;
        k.cents = heard ? in.reading.auxValue : 0.0f;
    }
    else if (heard)
    {
        k.source = 1;
        k.root = ((in.reading.tonic % 12) + 12) % 12;
        minor = in.reading.minor;
        k.cents = in.reading.auxValue;
        k.sourceName = in.reading.name;
    }
    else if (in.view != nullptr)
    {
        k.source = 2;
        k.root = ((in.view->scale.root % 12) + 12) % 12;
        minor = in.view->scaleMode == 1;
    }
    else
        k.source = 3;

    if (in.scale >= 1 && in.scale <= 3)
    {
        k.mode = in.scale - 1;
        k.mask = scaleMaskFor (k.root, k.mode, k.cents).mask;
    }
    else
    {
        k.mode = minor ? 1 : 0;
        k.mask = scaleMaskFor (k.root, k.mode, k.cents).mask;
        if (in.scale == 4 && (in.notes & 0xfff) != 0)
        {
            k.mode = 3;
            k.mask = in.notes & 0xfff;
        }
    }
    if (!in.takeOn && k.source == 3 && in.scale != 4)
    {
        k.mask = 0xfff;
        k.mode = 2;
    }
    k.keyWaits = in.keyWaits && (k.source == 2 || k.source == 3);
    k.modeByHand = keycredit::modePickedApart (k.source, in.scale == 4 && k.mode != 3 ? 0 : in.scale);
    return k;
}

ScaleBoard::ScaleBoard (TakeTuner& t, juce::AudioProcessorValueTreeState& p) : tuner (t), params (p)
{
    buttons[0].onClick = [this]
    {
        setParam ("key", 0.0f);
        setParam ("scale", 0.0f);
    };
    for (int i = 1; i < 4; ++i)
        buttons[(size_t)i].onClick = [this, i] { setParam ("scale", (float)i); };
    for (auto& b : buttons)
    {
        b.setClickingTogglesState (false);
        b.setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    setLanguage (isFrench());
    startTimer (66);
}

ScaleBoard::~ScaleBoard()
{
    stopTimer();
}

void ScaleBoard::setLanguage (bool f)
{
    french = f;
    const Txt names[]{{"AUTO", "AUTO"}, {"MAJOR", "MAJEUR"}, {"MINOR", "MINEUR"}, {"CHROMATIC", "CHROMATIQUE"}};
    for (size_t i = 0; i < 4; ++i)
        buttons[i].setButtonText (names[i].text (french));
    buttons[0].setTooltip (Txt{"The key of your beat, read by Kavro Key on the instrumental (otherwise guessed from "
                               "your voice).",
                               "La gamme de ta prod, lue par Kavro Key sur l'instru (sinon devinée sur ta voix)."}
                               .text (french));
    buttons[3].setTooltip (Txt{"Keeps every note you sang: only fixes how in tune it is.",
                               "Garde toutes les notes chantées : corrige seulement leur justesse."}
                               .text (french));
    setTooltip (Txt{"Click a note = turn it on / off (custom scale) · double-click = make it the root.",
                    "Clic sur une note = l'allumer / l'éteindre (gamme sur mesure) · double-clic = en faire la "
                    "tonique."}
                    .text (french));
    repaint();
}

float ScaleBoard::plain (const char* id) const
{
    const auto* v = params.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

ScaleBoard::KeyInfo ScaleBoard::current() const
{
    Inputs in;
    in.key = (int)plain ("key");
    in.scale = (int)plain ("scale");
    in.notes = (int)plain ("notes");
    in.takeOn = params.getRawParameterValue ("take_on") == nullptr || plain ("take_on") >= 0.5f;
    in.reading = tuner.linkedKey();
    in.keyWaits = tuner.keySourceWaits();
    const auto view = tuner.view();
    in.view = view.get();
    return resolve (in);
}

void ScaleBoard::setParam (const char* id, float value)
{
    auto* p = params.getParameter (id);
    if (p == nullptr) return;
    const auto& range = params.getParameterRange (id);
    p->beginChangeGesture();
    p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    p->endChangeGesture();
}

void ScaleBoard::makeRoot (int pc)
{
    if ((int)plain ("scale") == 0)
    {
        const int mode = current().mode;
        setParam ("scale", mode == 1 ? 2.0f : mode == 2 ? 3.0f : 1.0f);
    }
    setParam ("key", (float)(((pc % 12) + 12) % 12 + 1));
}

void ScaleBoard::pressCell (int pc, bool right, int clicks)
{
    if (pc < 0 || pc > 11) return;
    if (right)
    {
        makeRoot (pc);
        return;
    }
    if (clicks >= 2)
    {
        if (pc == lastPress.cell)
        {
            setParam ("notes", lastPress.notes);
            setParam ("scale", lastPress.scale);
        }
        lastPress.cell = -1;
        return;
    }
    const int mask = current().mask ^ (1 << pc);
    lastPress.cell = -1;
    if (mask == 0) return; // the scale keeps at least one note
    lastPress = {pc, plain ("notes"), plain ("scale")};
    setParam ("notes", (float)mask);
    setParam ("scale", 4.0f);
}

int ScaleBoard::cellAt (juce::Point<float> p) const
{
    if (!strip.contains (p) || strip.getWidth() <= 0.0f) return -1;
    return std::clamp ((int)std::floor ((p.x - strip.getX()) / (strip.getWidth() / 12.0f)), 0, 11);
}

juce::String ScaleBoard::modeName (int mode) const
{
    const Txt names[]{{"MAJOR", "MAJEUR"}, {"MINOR", "MINEUR"}, {"CHROMATIC", "CHROMATIQUE"}, {"CUSTOM", "SUR MESURE"}};
    return names[std::clamp (mode, 0, 3)].text (french);
}

juce::String ScaleBoard::sourceText (const KeyInfo& k) const
{
    juce::String text;
    switch (k.source)
    {
    case 0:
        text = Txt{"picked by hand", "choisie à la main"}.text (french);
        break;
    case 1:
        text = fromUtf8 ("Kavro Key \xc2\xb7 ") + k.sourceName;
        break;
    case 2:
        text = Txt{"guessed from your voice", "devinée sur ta voix"}.text (french);
        break;
    default:
        text = k.keyWaits ? Txt{"Kavro Key is here", "Kavro Key est là"}.text (french)
                          : Txt{"put Kavro Key on your beat", "pose Kavro Key sur l'instru"}.text (french);
        break;
    }
    // Linked but not heard yet: it reads the key once the beat plays.
    if (k.keyWaits)
        text << "\n" << Txt{"press play: it waits for the beat", "lance la lecture : il attend la prod"}.text (french);
    if (k.modeByHand) text << "\n" << keycredit::modeByHand (k.mode, french);
    return text;
}

void ScaleBoard::resized()
{
    const float w = (float)getWidth(), h = (float)getHeight();
    narrow = w < 640.0f;
    const float cw = std::max (w - 24.0f, 0.0f), ch = std::max (h - 16.0f, 0.0f);
    juce::Rectangle<float> row;
    if (!narrow)
    {
        panel = {12.0f, 8.0f, std::min (cw, 176.0f), ch};
        const float g = std::min (cw - panel.getWidth(), 14.0f);
        row = {12.0f + panel.getWidth() + g, 8.0f, cw - panel.getWidth() - g, std::min (ch, 30.0f)};
    }
    else
    {
        panel = {12.0f, 8.0f, cw, std::min (ch, 30.0f)};
        const float y = panel.getHeight() + 8.0f + std::min (ch - panel.getHeight(), 8.0f);
        row = {12.0f, y, cw, std::min (std::max (h - 8.0f - y, 0.0f), 30.0f)};
    }
    const int b = std::min (((int)std::lround (row.getWidth()) - 46) / 4, 128);
    float x = row.getX(), free = row.getWidth();
    for (size_t i = 0; i < 4; ++i)
    {
        const float bw = std::clamp ((float)b + (i == 3 ? 22.0f : 0.0f), 0.0f, std::max (free, 0.0f));
        buttons[i].setBounds (juce::Rectangle<float> (x, row.getY(), bw, row.getHeight()).toNearestInt());
        free -= bw;
        const float gap = std::clamp (free, 0.0f, 8.0f);
        x += bw + gap;
        free -= gap;
    }
    const float below =
        narrow ? std::max (h - 8.0f - row.getBottom(), 0.0f) : std::max (ch + 8.0f - row.getBottom(), 0.0f);
    const float gap = std::min (below, 8.0f), rest = below - gap;
    const float sh = std::min (64.0f, rest);
    strip = {row.getX(), row.getBottom() + gap + (rest - sh) / 2.0f, row.getWidth(), sh};
}

void ScaleBoard::paint (juce::Graphics& g)
{
    const auto k = current();
    g.setColour (screenColour());
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (outlineColour());
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);
    const auto name = TakeViewModel::noteName (k.root, french);
    const auto source = sourceText (k);
    if (narrow)
    {
        auto row = panel.reduced (12.0f, 0.0f);
        g.setColour (textColour());
        g.setFont (Fonts::bold (24.0f));
        g.drawText (name, row.removeFromLeft (64.0f), juce::Justification::centredLeft, true);
        g.setColour (accentLightColour());
        g.setFont (Fonts::bold (14.0f));
        drawSpacedText (g, modeName (k.mode), row.removeFromLeft (130.0f), juce::Justification::left, 1.5f);
        // Two credits (a mode picked apart, a Kavro Key waiting for the beat) take two lines: on
        // one the second was cut short.
        const bool twoLines = source.containsChar ('\n');
        g.setColour (dimTextColour());
        g.setFont (Fonts::regular (twoLines ? 11.5f : 12.5f));
        g.drawFittedText (source, row.toNearestInt(), juce::Justification::centredRight, twoLines ? 2 : 1, 0.75f);
    }
    else
    {
        auto r = panel.reduced (10.0f, 6.0f);
        // A mode picked apart takes a second credit line: the name gives it room.
        const float nameShare = source.containsChar ('\n') ? 0.44f : 0.52f;
        g.setColour (textColour());
        g.setFont (Fonts::brand (std::min (panel.getHeight() * 0.42f, 54.0f)));
        g.drawFittedText (name, r.removeFromTop (r.getHeight() * nameShare).toNearestInt(),
                          juce::Justification::centred, 1, 0.7f);
        g.setColour (accentLightColour());
        g.setFont (Fonts::bold (15.0f));
        drawSpacedText (g, modeName (k.mode), r.removeFromTop (20.0f), juce::Justification::horizontallyCentred, 2.0f);
        // One credit a line, each squeezed a little where it is long ("lance la lecture : il attend
        // la prod"): broken by words it ran to a third line out of the screen.
        g.setColour (dimTextColour());
        g.setFont (Fonts::regular (12.0f));
        const auto lines = juce::StringArray::fromLines (source);
        const float lineHeight = std::min (r.getHeight() / (float)std::max (lines.size(), 1), 15.0f);
        auto box = r.withSizeKeepingCentre (r.getWidth(), lineHeight * (float)lines.size());
        for (const auto& line : lines)
            g.drawFittedText (line, box.removeFromTop (lineHeight).toNearestInt(), juce::Justification::centred, 1,
                              0.8f);
    }

    // How much of the voice and of the result sits on each pitch class.
    std::array<int, 12> voice{}, result{};
    if (const auto view = tuner.view())
    {
        for (const float p : view->pitch)
            if (!std::isnan (p)) ++voice[(size_t)((((int)std::lround (p)) % 12 + 12) % 12)];
        for (const float p : view->tuned)
            if (!std::isnan (p)) ++result[(size_t)((((int)std::lround (p - k.cents * 0.01f)) % 12 + 12) % 12)];
    }
    int top = 1;
    for (size_t i = 0; i < 12; ++i)
        top = std::max ({top, voice[i], result[i]});

    const float cellW = strip.getWidth() / 12.0f;
    const auto accent = palette (Colour::accent);
    for (int i = 0; i < 12; ++i)
    {
        const juce::Rectangle<float> cell (strip.getX() + cellW * (float)i + 2.0f, strip.getY(),
                                           std::max (cellW - 4.0f, 0.0f), std::max (strip.getHeight(), 0.0f));
        const bool in = (k.mask >> i) & 1, root = i == k.root;
        g.setColour (root ? accent : in ? palette (Colour::accentDim) : palette (Colour::controlFill));
        g.fillRoundedRectangle (cell, 10.0f);
        g.setColour (i == hoverCell ? accent : in ? accent.withAlpha (0.35f) : palette (Colour::shade));
        g.drawRoundedRectangle (cell.reduced (1.0f), 10.0f, 2.0f);
        g.setColour (root ? palette (Colour::inkOnAccent) : in ? textColour() : dimTextColour());
        g.setFont (Fonts::bold (std::clamp (cellW * 0.36f, 11.0f, 15.0f)));
        g.drawFittedText (TakeViewModel::noteName (i, french), cell.toNearestInt().reduced (2, 0),
                          juce::Justification::centred, 1, 0.7f);
        const float f = (float)result[(size_t)i] / (float)top;
        if (f > 0.02f)
        {
            g.setColour (root ? palette (Colour::inkOnAccent).withAlpha (0.6f) : accent.withAlpha (0.8f));
            g.fillRoundedRectangle (juce::Rectangle<float> (cell.getWidth() * 0.6f * f, 3.0f)
                                        .withCentre ({cell.getCentreX(), cell.getBottom() - 7.0f}),
                                    1.5f);
        }
    }
}

void ScaleBoard::mouseMove (const juce::MouseEvent& e)
{
    const int c = cellAt (e.position);
    if (c == hoverCell) return;
    hoverCell = c;
    repaint();
}

void ScaleBoard::mouseExit (const juce::MouseEvent&)
{
    hoverCell = -1;
    repaint();
}

void ScaleBoard::mouseDown (const juce::MouseEvent& e)
{
    pressCell (cellAt (e.position), e.mods.isPopupMenu(), e.getNumberOfClicks());
}

void ScaleBoard::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const int c = cellAt (e.position); c >= 0) makeRoot (c);
}

void ScaleBoard::timerCallback()
{
    const int key = (int)plain ("key"), scale = (int)plain ("scale");
    buttons[0].setToggleState (key == 0 && scale == 0, juce::dontSendNotification);
    for (int i = 1; i < 4; ++i)
        buttons[(size_t)i].setToggleState (scale == i, juce::dontSendNotification);
    repaint();
}
} // namespace trobe::ui
