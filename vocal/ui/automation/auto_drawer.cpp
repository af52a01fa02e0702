#include "vocal/ui/automation/auto_drawer.h"

#include "foundation/texts.h"
#include "ui/host_word.h"
#include "ui/knob.h"
#include "ui/painters.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/host_texts.h"

#include <cmath>

namespace
{
using kavro::autodraw::pal;
using kavro::autodraw::tr;
using kavro::autodraw::u8;
namespace hosttext = kavro::autodraw::hosttext;
using trobe::ui::Fonts;

double hiResMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Each channel c raised towards white: 255 - (255 - c) / k.
juce::Colour lighten (juce::Colour c, float k)
{
    auto ch = [k] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (255.0f - (255.0f - (float) v) / k)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

juce::Colour scaled (juce::Colour c, float k)
{
    auto ch = [k] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround ((float) v * k)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

BalanceLink linkFor (VoixProcessor& p)
{
    BalanceLink b;
    auto* mix = &p.mixState();
    b.state = [mix] { return mix->state.load(); };
    b.liveMeasure = [mix] { return mix->liveMeasure.load(); };
    b.liveProgress = [mix] { return mix->captureProgress.load(); };
    b.run = [&p] { p.mixAutoRun(); };
    b.stop = [&p] { p.mixAutoStop(); };
    b.putBack = [&p] { p.mixAutoPutBack(); };
    b.report = [&p] (bool french) { return p.mixAutoReport (french, 0); };
    b.changes = [mix] {
        std::vector<BalanceLink::Change> out;
        for (const auto& c : mix->changes)
            out.push_back ({ c.id, c.before, c.after });
        return out;
    };
    b.outcome = [mix] { return mix->modeWord; };
    b.partners = [mix] {
        int n = 0;
        for (const auto& name : mix->placeNames)
            n += name.isNotEmpty() ? 1 : 0;
        return n;
    };
    b.beatDipDb = [mix] { return mix->appliedPlan.beatDipDb; };
    return b;
}
} // namespace

AutoRec* recorderOf (VoixProcessor& processor) noexcept { return processor.autoRec(); }

AutoDrawer::AutoDrawer (AutoRec& recorder, juce::AudioProcessorValueTreeState* tree, BalanceLink link)
    : hereList (recorder), rec (recorder), balance (std::move (link))
{
    clockMs = hiResMs;
    addAndMakeVisible (hereList);
    playToggle.setToggleState (rec.playback.load(), juce::dontSendNotification);
    playToggle.getProperties().set ("plate", true);
    playToggle.onClick = [this] { rec.playback.exchange (playToggle.getToggleState()); };
    addAndMakeVisible (playToggle);
    balanceButton.onClick = [this] { balanceClicked(); };
    addAndMakeVisible (balanceButton);
    startTimer (66);
    undoButton.getProperties().set ("link", true);
    undoButton.onClick = [this] { putBackClicked(); };
    addChildComponent (undoButton);
    if (tree != nullptr)
    {
        outputKnob = std::make_unique<trobe::ui::Knob> (*tree, "sortie");
        rideKnob = std::make_unique<trobe::ui::Knob> (*tree, "lvl_ride");
        for (auto* k : { outputKnob.get(), rideKnob.get() })
        {
            k->slider().getProperties().set ("free", true);
            addAndMakeVisible (*k);
        }
    }
    setLanguage (false);
}

AutoDrawer::AutoDrawer (VoixProcessor& p) : AutoDrawer (*p.autoRec(), p.tree(), linkFor (p)) {}

AutoDrawer::~AutoDrawer() { stopTimer(); }

void AutoDrawer::setLanguage (bool fr)
{
    french = fr;
    playToggle.setButtonText (tr (fr, "Play back", "Relire"));
    playToggle.setTooltip (tr (fr, "On: the recorded moves play back with the song. Off: the controls stay where you put them.",
                               "Allum\xc3\xa9 : les mouvements enregistr\xc3\xa9s rejouent pendant la lecture. \xc3\x89teint : les r\xc3\xa9glages restent l\xc3\xa0 o\xc3\xb9 tu les mets."));
    syncPlayToggle();
    updateBalanceButton();
    if (rideKnob != nullptr)
        rideKnob->setTexts ("Passages",
                            tr (fr, "Follows your passages: gently lifts the ones that come out quiet and tames the loudest, toward your role's level. Nothing moves in the silences. 0 % = off.",
                                "Suit tes passages : remonte doucement ceux qui sortent faibles et calme les plus forts, vers le niveau de ton r\xc3\xb4le. Rien ne bouge dans les silences. 0 % = \xc3\xa9teint."),
                            fr);
    if (outputKnob != nullptr)
        outputKnob->setTexts (tr (fr, "Output", "Sortie"),
                              tr (fr, "Tavine's output level. After balancing, adjust it to taste (click the value to type it).",
                                  "Le volume de sortie de Tavine. Apr\xc3\xa8s l'\xc3\xa9quilibrage, retouche-le \xc3\xa0 ton go\xc3\xbbt (clic sur la valeur pour la taper)."),
                              fr);
    repaint();
}

void AutoDrawer::syncPlayToggle()
{
    const auto on = rec.playback.load();
    if (playToggle.getToggleState() != on)
        playToggle.setToggleState (on, juce::dontSendNotification);
}

void AutoDrawer::visibilityChanged()
{
    if (isVisible())
        syncPlayToggle();
}

void AutoDrawer::updateBalanceButton()
{
    const bool fr = french;
    const bool listening = balance.stateNow() == 1;
    balanceButton.setButtonText (listening ? tr (fr, "Stop analysing", "Arr\xc3\xaater l'analyse")
                                           : tr (fr, "Balance the level", "\xc3\x89quilibrer le niveau"));
    auto tip = tr (fr, "Replays your take through your whole chain (EQ, doubler, 3D, choir\xe2\x80\xa6) and measures what comes out: the gap between your loud and quiet passages sets Passages; your level fits your role, the beat (its level and frequencies) and the other Tavine singing at the same time. Can be undone.",
                   "Rejoue ta prise dans toute ta cha\xc3\xaene (EQ, doubleur, 3D, ch\xc5\x93ur\xe2\x80\xa6) et mesure ce qui sort : l'\xc3\xa9" "cart entre tes passages forts et faibles r\xc3\xa8gle Passages ; ton niveau est cal\xc3\xa9 sur ton r\xc3\xb4le, la prod (son volume et ses fr\xc3\xa9quences) et les autres Tavine qui chantent en m\xc3\xaame temps. Annulable.");
    if (balanceReport.isNotEmpty())
        tip << "\n\n" << balanceReport;
    balanceButton.setTooltip (tip);
    undoButton.setButtonText (tr (fr, "\xe2\x86\xb6 Undo balance", "\xe2\x86\xb6 Annuler l'\xc3\xa9quilibrage"));
    undoButton.setVisible (canUndoBalance && ! listening);
    // Without a MIX AUTO pass to start, a click would only pretend to balance.
    balanceButton.setEnabled (listening || balance.run != nullptr);
    repaint();
}

void AutoDrawer::balanceClicked()
{
    if (balance.stateNow() == 1)
    {
        if (balance.stop)
            balance.stop();
        balanceSummary.clear();
        balancePending = false;
    }
    else
    {
        if (! balance.run)
            return;
        balanceSummary.clear();
        canUndoBalance = false;
        balancePending = true;
        if (balance.run)
            balance.run();
    }
    updateBalanceButton();
}

void AutoDrawer::putBackClicked()
{
    if (balance.putBack)
        balance.putBack();
    canUndoBalance = false;
    balanceSummary = tr (french, "Put back as it was.", "Remis comme avant.");
    updateBalanceButton();
}

juce::String AutoDrawer::dbText (float db, bool fr)
{
    auto t = juce::String (db, 1);
    if (std::abs (db) < 0.05f)
        t = "0.0"; // no "-0.0"
    if (fr)
        t = t.replaceCharacter ('.', ',');
    return (db > 0.05f ? "+" : "") + t + " dB";
}

juce::String AutoDrawer::composeSummary (const std::vector<BalanceLink::Change>& changes, const juce::String& outcome,
                                         int partners, float dip, bool fr)
{
    juce::StringArray items;
    for (const auto& c : changes)
    {
        if (c.id == "lvl_ride")
            items.add ("Passages " + juce::String ((int) std::lround (c.after * 100.0f)) + " %");
        else if (c.id == "sortie")
        {
            const auto d = std::abs (c.after - c.before);
            if (outcome != "prod")
                items.add (d >= 0.05f ? juce::String (fr ? "Sortie " : "Output ") + dbText (c.before, fr) + u8 (" \xe2\x86\x92 ") + dbText (c.after, fr)
                                      : tr (fr, "level already right", "niveau d\xc3\xa9j\xc3\xa0 bon"));
            else
                items.add (tr (fr, "set on the beat", "cal\xc3\xa9" "e sur la prod") + (d >= 0.05f ? ", Sortie " + dbText (c.after, fr) : juce::String()));
        }
    }
    if (partners > 0)
        items.add (fr ? u8 ("laisse la place \xc3\xa0 ") + juce::String (partners) + " voix" : "makes room for " + juce::String (partners) + " voice(s)");
    if (std::abs (dip) >= 0.05f)
        items.add (juce::String (fr ? "prod " : "beat ") + dbText (dip, fr));
    return items.joinIntoString (u8 (" \xc2\xb7 ")) + ".";
}

void AutoDrawer::timerCallback()
{
    const auto state = balance.stateNow();
    if (balancePending && state != 1)
    {
        balancePending = false;
        if (state == 2)
        {
            balanceSummary = composeSummary (balance.changes ? balance.changes() : std::vector<BalanceLink::Change> {},
                                             balance.outcome ? balance.outcome() : juce::String(),
                                             balance.partners ? balance.partners() : 0, balance.beatDipDb ? balance.beatDipDb() : 0.0f,
                                             french);
            balanceReport = balance.report ? balance.report (french) : juce::String();
            canUndoBalance = true;
        }
        updateBalanceButton();
    }
    if (wasListening != (state == 1))
    {
        wasListening = state == 1;
        updateBalanceButton();
    }
    if (isVisible())
    {
        syncPlayToggle();
        repaint (6, 10, std::max (getWidth() - 28, 0), std::max (getHeight() - 48, 0));
    }
}

void AutoDrawer::resized()
{
    const auto w = getWidth(), h = getHeight();
    playToggle.setBounds (24, 156, w - 64, 28);
    balanceButton.setBounds (24, 232, w - 64, 38);
    undoButton.setBounds (18, 316, w - 52, 22);
    const auto k = (w - 56) / 2;
    if (rideKnob != nullptr)
        rideKnob->setBounds (20, 328, k, 112);
    if (outputKnob != nullptr)
        outputKnob->setBounds (20 + k, 328, k, 112);
    hereList.setBounds (24, 450, w - 64, h - 502);
}

bool AutoDrawer::recordingLive() const noexcept { return rec.armed.load() && rec.playing.load() && rec.anyTouched(); }

juce::String AutoDrawer::statusText() const
{
    const bool fr = french;
    const bool armed = rec.armed.load(), playing = rec.playing.load();
    if (rec.hostRecording.load() && !armed) return hosttext::hostRecording (rec.heldCount.load() >= 1, fr);
    if (rec.now() - rec.lastHostEndMs.load() < 6000.0) return hosttext::hostEnded (fr);
    if (armed && playing && rec.anyTouched())
        return tr (fr, "\xe2\x97\x8f recording what you move", "\xe2\x97\x8f enregistre ce que tu bouges");
    if (armed && playing)
        return tr (fr, "Ready \xc2\xb7 touch a control to write it", "Pr\xc3\xaat \xc2\xb7 touche un r\xc3\xa9glage pour l'\xc3\xa9" "crire");
    if (armed)
        return trobe::ui::withHost (tr (fr, "Armed \xc2\xb7 start playback in {host}", "Arm\xc3\xa9 \xc2\xb7 lance la lecture dans {host}"), fr);
    return tr (fr, "Arm REC, play the song, move a control.", "Arme REC, lance le morceau, bouge un r\xc3\xa9glage.");
}

juce::String AutoDrawer::resultText() const
{
    const bool fr = french;
    if (balance.stateNow() == 1)
    {
        if (balance.liveMeasure && balance.liveMeasure())
        {
            const auto progress = balance.liveProgress ? balance.liveProgress() : 0.0f;
            if (progress <= 0.0f && ! rec.playing.load())
                return tr (fr, "No take: start playback, listening to 6 s of voice\xe2\x80\xa6", "Pas de prise : lance la lecture, j'\xc3\xa9" "coute 6 s de voix\xe2\x80\xa6");
            return tr (fr, "Listening\xe2\x80\xa6 ", "J'\xc3\xa9" "coute\xe2\x80\xa6 ") + juce::String ((int) std::lround (progress * 100.0f)) + " %";
        }
        return tr (fr, "Listening to your take through your whole chain, with the beat and the other voices\xe2\x80\xa6",
                   "J'\xc3\xa9" "coute ta prise dans toute ta cha\xc3\xaene, avec la prod et les autres voix\xe2\x80\xa6");
    }
    if (balanceSummary.isNotEmpty())
        return balanceSummary;
    return tr (fr, "Analyses this voice (its chain, the beat, the other voices) and sets its level and Passages.",
               "Analyse cette voix (sa cha\xc3\xaene, la prod, les autres voix) et r\xc3\xa8gle son niveau et ses Passages.");
}

void AutoDrawer::paint (juce::Graphics& g)
{
    const bool fr = french;
    const auto w = (float) getWidth(), h = (float) getHeight();
    trobe::ui::paintPanelBackdrop (g, getWidth(), getHeight(), 0.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
    g.fillRect (0.0f, 0.0f, 1.5f, h);

    const juce::Rectangle<float> plate (6.0f, 10.0f, w - 28.0f, h - 48.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (plate.translated (0.0f, 3.0f), 12.0f);
    trobe::ui::paintMetalPlate (g, plate, 12.0f, pal (5), pal (13), 1.0f);
    trobe::ui::drawPlateBevel (g, plate, 12.0f, true);
    for (auto c : { juce::Point<float> (17.0f, 21.0f), { w - 33.0f, 21.0f }, { 17.0f, h - 49.0f }, { w - 33.0f, h - 49.0f } })
        trobe::ui::drawScrew (g, c, 10.0f);

    g.setColour (pal (16));
    g.setFont (Fonts::bold (17.0f));
    trobe::ui::drawSpacedText (g, "AUTOMATION", { 24.0f, 24.0f, w - 64.0f, 26.0f }, juce::Justification::centred, 2.6f);

    // REC.
    const bool armed = rec.armed.load();
    const bool live = recordingLive();
    const juce::Rectangle<float> recBox (24.0f, 60.0f, w - 64.0f, 46.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle (recBox.translated (0.0f, 2.0f), 8.0f);
    if (armed)
    {
        const auto p = live ? (float) (std::sin (clockMs() * 0.008) * 0.5 + 0.5) * 0.25f : 0.0f;
        const auto hot = pal (18);
        trobe::ui::paintMetalPlate (g, recBox, 8.0f, lighten (hot, 1.15f + p), scaled (hot, 2.0f / 3.0f), 0.9f);
    }
    else
        trobe::ui::paintMetalPlate (g, recBox, 8.0f, trobe::ui::themed (0xff4a4b51), trobe::ui::themed (0xff2e2f33), 0.8f);
    trobe::ui::drawPlateBevel (g, recBox, 8.0f, true);
    g.setColour (armed ? juce::Colours::white : pal (9));
    g.fillEllipse (42.0f, 75.0f, 16.0f, 16.0f);
    g.setColour (armed ? juce::Colours::white : pal (3));
    g.setFont (Fonts::bold (17.0f));
    trobe::ui::drawSpacedText (g, "REC", { 68.0f, 60.0f, std::max (w - 108.0f, 0.0f), 46.0f }, juce::Justification::centredLeft, 2.0f);

    // Status line.
    const auto status = statusText();
    g.setFont (kavro::autodraw::fitLines (Fonts::regular (14.5f), status, w - 64.0f, 2));
    g.setColour (live ? scaled (pal (18), 1.0f / 1.3f) : pal (15));
    g.drawFittedText (status, { 24, 114, getWidth() - 64, 36 }, juce::Justification::centredLeft, 2);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
    g.fillRect (24.0f, 196.0f, w - 64.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 89));
    g.fillRect (24.0f, 197.0f, w - 64.0f, 1.0f);

    g.setColour (pal (16));
    g.setFont (Fonts::bold (13.5f));
    trobe::ui::drawSpacedText (g, tr (fr, "LEVEL", "NIVEAU"), { 24.0f, 206.0f, w - 64.0f, 18.0f }, juce::Justification::centredLeft, 1.4f);

    g.setColour (pal (15));
    const auto result = resultText();
    g.setFont (kavro::autodraw::fitLines (Fonts::regular (13.5f), result, w - 64.0f, 2));
    g.drawFittedText (result, { 24, 274, getWidth() - 64, 40 }, juce::Justification::centredLeft, 2, 1.0f);

    if (balance.stateNow() == 1)
    {
        const auto b = balanceButton.getBounds().toFloat();
        const juce::Rectangle<float> track (b.getX() + 8.0f, b.getBottom() - 6.0f, std::max (b.getWidth() - 16.0f, 0.0f), 3.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 76));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (pal (14));
        if (balance.liveMeasure && balance.liveMeasure())
            g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.0f, 1.0f, balance.liveProgress ? balance.liveProgress() : 0.0f)), 1.5f);
        else
        {
            const auto f = (float) std::fmod (clockMs() / 1400.0, 1.0);
            g.fillRoundedRectangle (track.withX (track.getX() + 0.75f * track.getWidth() * f).withWidth (track.getWidth() / 4.0f), 1.5f);
        }
    }
}

void AutoDrawer::mouseMove (const juce::MouseEvent& e)
{
    const bool in = recArea().contains (e.getPosition());
    setMouseCursor (in ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const auto tip = in ? hosttext::recHelp (french) : juce::String();
    if (tip != tipNow)
    {
        tipNow = tip;
        setTooltip (tip);
    }
}

void AutoDrawer::mouseUp (const juce::MouseEvent& e)
{
    if (! recArea().contains (e.getPosition()))
        return;
    rec.armed.exchange (! rec.armed.load());
    repaint();
}

//==============================================================================
DrawerHandle::DrawerHandle() : DrawerHandle (nullptr) {}

DrawerHandle::DrawerHandle (AutoRec* recorder) : rec (recorder)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    startTimer (100);
}

DrawerHandle::~DrawerHandle() { stopTimer(); }

void DrawerHandle::paint (juce::Graphics& g)
{
    const auto c = (float) std::max (getWidth() - 1, 0), d = (float) std::max (getHeight() - 1, 0);
    const bool hover = isMouseOver (false);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 115));
    g.fillRoundedRectangle (0.5f, 2.5f, c, d, 7.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, c, d);
    trobe::ui::paintMetalPlate (g, r, 7.0f, trobe::ui::themed (hover ? 0xff66676d : 0xff55565c),
                                trobe::ui::themed (hover ? 0xff3a3b40 : 0xff2e2f33), 0.85f);
    trobe::ui::drawPlateBevel (g, r, 7.0f, true);
    const auto cx = c / 2.0f + 0.5f, cy = d / 2.0f + 0.5f;
    for (auto dy : { -38.0f, -32.0f, -26.0f, 26.0f, 32.0f, 38.0f })
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
        g.fillRect (cx - 4.0f, cy + dy, 8.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 36));
        g.fillRect (cx - 4.0f, cy + dy + 1.0f, 8.0f, 1.0f);
    }
    const auto o = open ? -4.0f : 4.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - o, cy - 8.0f);
    chevron.lineTo (cx + o, cy);
    chevron.lineTo (cx - o, cy + 8.0f);
    g.setColour (hover ? pal (14) : pal (2));
    g.strokePath (chevron, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto y0 = d + 0.5f - 20.0f;
    const juce::Rectangle<float> led (cx - 4.0f, y0, 8.0f, 8.0f);
    const bool armed = rec != nullptr && rec->armed.load();
    if (armed)
    {
        const bool live = rec->playing.load() && rec->anyTouched();
        const auto gl = live ? (float) (std::sin (juce::Time::getMillisecondCounterHiRes() * 0.008) * 0.5 + 0.5) * 0.45f + 0.55f : 1.0f;
        g.setColour (pal (18).withMultipliedAlpha (gl));
        g.fillEllipse (led);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff47484c), cx - 1.2f, y0 + 1.6f, juce::Colour (0xff26272a), cx, y0 + 8.0f, true));
        g.fillEllipse (led);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    g.drawEllipse (led, 0.8f);
}

void DrawerHandle::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && onClick)
        onClick();
}

void DrawerHandle::timerCallback()
{
    const bool armed = rec != nullptr && rec->armed.load();
    if (armed || armed != lastArmed)
        repaint();
    lastArmed = armed;
}
