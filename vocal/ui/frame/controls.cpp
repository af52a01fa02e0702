/*
 * Runs the panel's top bar by turning clicks, menu picks and typed text into processor calls, then
 * re-reading the processor to redraw the controls. A 66 ms timer does the same for changes made
 * elsewhere, so the processor stays the source for preset, A/B slot, undo state and voice pitch.
 * The same timer drives a voice scan, cutting captured samples into overlapping frames whose
 * median pitch becomes the voice pitch. Each preset load follows one order: push undo, set the
 * preset name, load, set the undo reference. The constructor leaves the language button and most
 * tooltips blank, so the owner has to call applyLanguage once.
 */
#include "vocal/ui/frame/controls.h"

#include "foundation/texts.h"
#include "foundation/user_presets.h"
#include "foundation/voice_profile.h"
#include "platform/host_window.h"
#include "ui/chooser_words.h"
#include "ui/fonts.h"
#include "ui/number_entry.h"
#include "ui/palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trobe::ui
{
namespace
{
// Both texts go through fromUTF8 because the English ones also hold non-ASCII characters, such as
// the ellipsis.
juce::String tr (bool french, const char* fr, const char* en)
{
    return french ? juce::String::fromUTF8 (fr) : juce::String::fromUTF8 (en);
}

void setTip (juce::SettableTooltipClient& c, bool french, const char* fr, const char* en)
{
    c.setTooltip (tr (french, fr, en));
}

// Note names with their semitone above C. The French column is tried before the English one, so
// "fa3" reads as F3 rather than as F followed by stray letters.
struct NoteName
{
    const char* name;
    int semitone;
};
// Within a column no name is the start of another, so the order inside a table does not matter.
// The order of the two tables does: "do3" tried in English first would match "d" and leave "o3" as
// the octave.
constexpr NoteName kFrenchNotes[] { { "sol", 7 }, { "do", 0 }, { "re", 2 }, { "mi", 4 },
                                    { "fa", 5 },  { "la", 9 }, { "si", 11 } };
constexpr NoteName kEnglishNotes[] { { "c", 0 }, { "d", 2 }, { "e", 4 }, { "f", 5 },
                                     { "g", 7 }, { "a", 9 }, { "b", 11 } };
} // namespace

// readVoiceHz gets 0 as its fallback, so a result above 0 means a voice profile was already saved.
// This is read once here; voiceKnown relies on it later.
Controls::Controls (ProcessorBase& processor, juce::Component& parent)
    : proc (processor), profileKnown (readVoiceHz (0.0f) > 0.0f)
{
    presetBox.getProperties().set ("preset", true);
    presetBox.onChange = [this] { presetChosen(); };
    prevButton.getProperties().set ("icon", "chevronL");
    nextButton.getProperties().set ("icon", "chevronR");
    prevButton.onClick = [this] { stepPreset (false); };
    nextButton.onClick = [this] { stepPreset (true); };
    undoButton.onClick = [this] { undoOrRedo(); };
    for (int i = 0; i < 2; ++i)
    {
        auto& b = abButtons[i];
        b.setButtonText (i == 0 ? "A" : "B");
        // The shared radio group makes A and B exclude each other, which also lets timerCallback
        // correct both by switching just one on.
        b.setRadioGroupId (4712);
        b.setClickingTogglesState (true);
        b.getProperties().set ("ab", true);
        b.setToggleState (proc.currentABSlot() == i, juce::dontSendNotification);
        b.onClick = [this, i] { switchAB (i); };
    }
    bypassButton.setClickingTogglesState (true);
    // The attachment is made only when the processor has a parameter tree with a "bypass"
    // parameter; otherwise the button still toggles and still calls onBypass.
    if (auto* t = proc.tree(); t != nullptr && t->getParameter ("bypass") != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (*t, "bypass",
                                                                                                  bypassButton);
    bypassButton.onClick = [this]
    {
        if (onBypass)
            onBypass (bypassButton.getToggleState());
    };
    langButton.onClick = [this] { toggleLanguage(); };
    scanButton.setClickingTogglesState (true);
    scanButton.getProperties().set ("icon", "ear");
    scanButton.onClick = [this] { toggleScan(); };
    themeButton.getProperties().set ("icon", "palette");
    themeButton.onClick = [this] { showThemeMenu(); };

    // Editing starts on a single or a double click. The last false means that losing the focus
    // keeps the typed text instead of discarding it.
    pitchLabel.setEditable (true, true, false);
    pitchLabel.setJustificationType (juce::Justification::centredRight);
    pitchLabel.setFont (Fonts::make (Fonts::boldFace, 20.0f, "Segoe UI"));
    pitchLabel.onEditorShow = [this]
    {
        if (auto* ed = pitchLabel.getCurrentTextEditor())
        {
            ed->setFont (Fonts::make (Fonts::boldFace, 20.0f, "Segoe UI"));
            ed->setJustification (juce::Justification::centredRight);
            // The editor starts with the bare number, without the label's " Hz", or empty while
            // the voice pitch is unknown, so the dash never has to be deleted by hand.
            ed->setText (voiceKnown() ? juce::String (proc.voiceHz(), 1) : juce::String(), false);
            // The filter is a shared object, so false tells the editor not to take ownership and
            // delete it.
            ed->setInputFilter (&AzertyNumberFilter::shared(), false);
            ed->selectAll();
        }
    };
    pitchLabel.onTextChange = [this] { pitchTyped(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &presetBox, &prevButton, &nextButton, &undoButton, &abButtons[0], &abButtons[1], &bypassButton,
             &zoomButton, &langButton, &scanButton, &pitchLabel, &themeButton })
        parent.addAndMakeVisible (c);

    refreshUndoButton();
    french = isFrench();
    refreshPitchLabel();
    startTimer (66);
}

Controls::~Controls()
{
    // Stopped first so that no tick can reach a scan or a button during teardown.
    stopTimer();
    // A scan left running would keep the processor capturing (and its sidechain meter at 0).
    if (scanning)
        proc.scan.stop();
    // The dialog borrows the editor's look-and-feel: it must not outlive the editor.
    delete saveWindow.getComponent();
    // The attachment refers to bypassButton and has to be gone before the button is.
    bypassAttachment = nullptr;
}

// Puts every language-dependent text in line with the french flag, then tells the owner through
// onLanguageChanged. It does not read or store the setting itself: toggleLanguage and
// timerCallback set french before calling it.
void Controls::applyLanguage()
{
    const auto f = french;
    const auto lang = f ? "FR" : "EN";
    if (langButton.getButtonText() != lang)
        langButton.setButtonText (lang);
    // The literal is split after the escape because a hex escape takes in every hex digit that
    // follows: unsplit, the "a" of "ais" would become part of the character code. The same split
    // is needed before any letter from a to f.
    setTip (langButton, f, "Langue : fran\xc3\xa7" "ais (cliquer pour l'anglais)", "Language: English (click for French)");
    setTip (themeButton, f,
            "Th\xc3\xa8me : l'habillage de tous les plugins Kavro (Kavro, Prestige, Alu, Braise, Phosphore).",
            "Theme: the look of every Kavro plugin (Kavro, Prestige, Alu, Ember, Phosphor).");
    setTip (bypassButton, f, "Bypass : \xc3\xa9" "coute sans / avec le plugin (fondu sans clic).",
            "Bypass: hear without / with the plugin (click-free).");
    setTip (zoomButton, f,
            "Taille de la fen\xc3\xaatre : 85 / 100 / 120 / 145 %. Tu peux aussi \xc3\xa9tirer le coin.",
            "Window size: 85 / 100 / 120 / 145 %. You can also drag the corner.");
    setTip (abButtons[0], f, "R\xc3\xa9glage A : compare deux r\xc3\xa9glages d'un clic.",
            "Setting A: compare two settings in one click.");
    setTip (abButtons[1], f, "R\xc3\xa9glage B : compare deux r\xc3\xa9glages d'un clic.",
            "Setting B: compare two settings in one click.");
    setTip (presetBox, f, "Presets pr\xc3\xaats \xc3\xa0 l'emploi, nomm\xc3\xa9s selon l'usage.",
            "Ready-made presets, named by use case.");
    setTip (pitchLabel, f,
            "Clique pour taper ta hauteur : en Hz (196.6) ou en note (Sol3, G3\xe2\x80\xa6).",
            "Click to type your pitch: in Hz (196.6) or as a note (G3, Sol3\xe2\x80\xa6).");
    setTip (scanButton, f,
            "Scanne la hauteur de ta voix (joue-la dans le plugin puis reclique). Propre \xc3\xa0 cette instance ; "
            "sert aussi de d\xc3\xa9part aux nouvelles instances.",
            "Scan the pitch of your voice (play it through the plugin, then click again). Specific to this "
            "instance; also used as the starting value for new instances.");
    // Forced, since a new language changes the wording of the entries but not their number, which
    // is all an unforced rebuild compares.
    rebuildPresetMenu (true);
    refreshUndoButton();
    if (onLanguageChanged)
        onLanguageChanged();
}

// An index outside the factory list gives an empty string, which callers take as "no name". A null
// or empty French name falls back to the English one.
juce::String Controls::presetName (int index) const
{
    const auto& presets = proc.factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return {};
    const auto& p = presets[(size_t) index];
    if (french && p.nameFr != nullptr && *p.nameFr != 0)
        return juce::String::fromUTF8 (p.nameFr);
    return juce::String::fromUTF8 (p.nameEn != nullptr ? p.nameEn : "");
}

// Refills the menu when forced or when its number of entries differs from the expected one, and in
// either case puts the selection back on the current preset. That second part is why the command
// entries call it: picking "Save" or "Export" would otherwise leave that entry shown as the chosen
// preset.
void Controls::rebuildPresetMenu (bool force)
{
    // While this is set presetChosen returns at once, so refilling the box cannot load a preset.
    // The old value comes back on every way out.
    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    const auto users = UserPresets (proc).names();
    const auto order = proc.factoryPresetOrder();
    // The 3 counts the save, export and import entries.
    const auto expected = users.size() + (int) order.size() + 3;
    if (force || presetBox.getNumItems() != expected)
    {
        presetBox.clear (juce::dontSendNotification);
        const auto roles = proc.roleNames (french);
        int previousRole = -1;
        bool first = true;
        for (auto index : order)
        {
            // Without role names every preset gets role -1, so the factory part has neither
            // headings nor separators.
            const auto role = roles.isEmpty() ? -1 : proc.presetRole (index);
            // A heading is added where the role changes from the preset before, so presets of one
            // role must be adjacent in the order to share a single heading. Going from a valid
            // role to none gives a separator instead.
            if (first || role != previousRole)
            {
                if (role >= 0 && role < roles.size())
                {
                    if (roles[role].isNotEmpty())
                        presetBox.addSectionHeading (roles[role]);
                }
                else if (previousRole >= 0)
                    presetBox.addSeparator();
            }
            first = false;
            previousRole = role;
            // Item ids are the factory index plus one, because 0 means "nothing selected" in a
            // ComboBox: index 4 becomes id 5. Factory ids must stay below userBase (1000), or
            // presetChosen would take them for user presets.
            const auto text = presetName (index);
            if (text.isNotEmpty())
                presetBox.addItem (text, index + 1);
        }
        if (! users.isEmpty())
        {
            presetBox.addSeparator();
            // User ids run from 1000 by position in the name list, the same position
            // currentPresetId looks up. They have to stay below saveId (9001).
            for (int i = 0; i < users.size(); ++i)
                if (users[i].isNotEmpty())
                    presetBox.addItem (users[i], userBase + i);
        }
        presetBox.addSeparator();
        presetBox.addItem (tr (french, "Enregistrer mon preset\xe2\x80\xa6", "Save my preset\xe2\x80\xa6"), saveId);
        presetBox.addItem (tr (french, "Exporter en fichier\xe2\x80\xa6", "Export to a file\xe2\x80\xa6"), exportId);
        presetBox.addItem (tr (french, "Importer un fichier\xe2\x80\xa6", "Import a file\xe2\x80\xa6"), importId);
    }

    presetBox.setSelectedId (currentPresetId(), juce::dontSendNotification);
    const auto index = proc.currentPresetIndex();
    // A hidden factory preset may have no entry to select, so its name is written straight into
    // the box.
    if (proc.currentPresetName().isEmpty() && index >= 0 && index < (int) proc.factoryPresets().size()
        && proc.isPresetHidden (index))
        presetBox.setText (presetName (index), juce::dontSendNotification);
}

// The menu id that matches the processor's state. A preset name that is found among the user
// presets wins; an empty or unknown name falls back to the factory index plus one, so index -1
// gives 0, no selection.
int Controls::currentPresetId() const
{
    const auto& name = proc.currentPresetName();
    if (name.isNotEmpty())
    {
        const auto users = UserPresets (proc).names();
        const auto i = users.indexOf (name);
        if (i >= 0)
            return userBase + i;
    }
    return proc.currentPresetIndex() + 1;
}

void Controls::presetChosen()
{
    if (rebuilding)
        return;
    // The three command ids are tested before userBase because they are larger than it: 9001 would
    // otherwise be handled as a user preset.
    const auto id = presetBox.getSelectedId();
    if (id == saveId)
        askSavePreset();
    else if (id == exportId)
    {
        rebuildPresetMenu (false);
        exportPresetFile();
    }
    else if (id == importId)
    {
        rebuildPresetMenu (false);
        importPresetFile();
    }
    else if (id >= userBase)
    {
        const auto name = presetBox.getText();
        // The undo state is pushed before the name changes, so it is taken while the old preset is
        // still in place. Moving it below the load would record the new settings instead.
        proc.pushUndo();
        proc.setCurrentPresetName (name);
        UserPresets (proc).load (name);
        proc.setUndoReference();
    }
    else if (id >= 1)
    {
        proc.pushUndo();
        // Clearing the user preset name is what lets currentPresetId fall back to the factory
        // index; a name left over from a user preset would keep that one selected in the menu.
        proc.setCurrentPresetName ({});
        proc.applyPreset (id - 1);
        proc.setUndoReference();
    }
    refreshUndoButton();
}

// Moves to the neighbouring factory preset in menu order, not index order, and wraps at both ends.
// An empty order returns before the undo push, so it adds no undo step.
void Controls::stepPreset (bool next)
{
    const auto order = proc.factoryPresetOrder();
    if (order.empty())
        return;
    proc.pushUndo();
    proc.setCurrentPresetName ({});
    const auto count = (int) order.size();
    int pos = -1;
    for (int i = 0; i < count; ++i)
        if (order[(size_t) i] == proc.currentPresetIndex())
            pos = i;
    // Adding count - 1 steps back without a negative remainder: with 5 presets, position 0 goes to
    // (0 + 4) % 5 = 4, and next from 4 goes to 0. A current preset that is not in the order leads
    // to the first one in either direction.
    pos = pos < 0 ? 0 : (next ? (pos + 1) % count : (pos + count - 1) % count);
    proc.applyPreset (order[(size_t) pos]);
    proc.setUndoReference();
    rebuildPresetMenu (false);
    refreshUndoButton();
}

// One button serves both directions. It shows redo only when there is nothing to undo, the same
// priority undoOrRedo uses; the two have to agree or the icon would announce the wrong action.
void Controls::refreshUndoButton()
{
    const auto redoMode = ! proc.canUndo() && proc.canRedo();
    undoButton.getProperties().set ("icon", redoMode ? "redo" : "undo");
    undoButton.setButtonText ({});
    const auto enabled = proc.canUndo() || redoMode;
    undoButton.setEnabled (enabled);
    undoButton.setAlpha (enabled ? 1.0f : 0.35f);
    if (redoMode)
        setTip (undoButton, french, "Revenir au preset que tu viens de quitter.", "Go back to the preset you just left.");
    else
        setTip (undoButton, french,
                "Retour arri\xc3\xa8re : retrouve tes r\xc3\xa9glages d'avant le changement de preset.",
                "Undo: brings back your settings from before the preset change.");
    undoButton.repaint();
}

void Controls::undoOrRedo()
{
    if (proc.canUndo())
        proc.undo();
    else if (proc.canRedo())
        proc.redo();
    rebuildPresetMenu (false);
    refreshUndoButton();
}

void Controls::switchAB (int slot)
{
    // proc.switchAB takes no slot number, so this test is what stops a click on the active slot
    // from swapping. A button that is off is ignored too, as happens to the partner released by
    // the radio group.
    if (slot < 0 || slot > 1 || ! abButtons[slot].getToggleState() || slot == proc.currentABSlot())
        return;
    proc.switchAB();
}

void Controls::toggleLanguage()
{
    // The choice is both written to the settings and put in the language cache before
    // applyLanguage runs, as timerCallback later compares french with isFrench.
    french = ! french;
    writeSetting ("lang", french ? "fr" : "en");
    LanguageCache::instance().storeLanguage (french);
    applyLanguage();
}

// Ids are the theme number plus one because a popup menu returns 0 when it is dismissed. The list
// gives the display order only; the ids keep the theme numbers.
juce::PopupMenu Controls::themeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (french, "TH\xc3\x88ME DE LA SUITE KAVRO", "KAVRO SUITE THEME"));
    const auto current = currentTheme();
    for (auto theme : { 0, 4, 2, 3, 1 })
        menu.addItem (theme + 1, themeName (theme, french) + "  \xc2\xb7  " + themeDescription (theme, french), true,
                      theme == current);
    return menu;
}

void Controls::showThemeMenu()
{
    // The menu answers later, when the panel may already be closed, so the callback holds a
    // pointer that turns null with the button and does not capture this.
    juce::Component::SafePointer<juce::Component> button (&themeButton);
    themeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&themeButton),
                               [button] (int r)
                               {
                                   if (r < 1 || button == nullptr)
                                       return;
                                   chooseTheme (std::min (r - 1, 4));
                                   if (auto* top = button->getTopLevelComponent())
                                       top->repaint();
                               });
}

// Compares each control with the processor and touches only those that differ, so automation, a
// project reload or another view shows up here within a tick.
void Controls::timerCallback()
{
    if (scanning)
        scanStep (juce::Time::getMillisecondCounter());
    ++tickCount;
    // The language is read again every 30 ticks, about 2 seconds (30 x 66 ms), and not during a
    // scan.
    if (tickCount % 30 == 0 && ! scanning)
    {
        const auto now = isFrench();
        if (now != french)
        {
            french = now;
            applyLanguage();
        }
    }
    if (presetBox.getSelectedId() != currentPresetId())
        rebuildPresetMenu (false);
    // The mask keeps the index at 0 or 1. Switching this button on without a notification releases
    // the other one and does not call switchAB.
    if (abButtons[proc.currentABSlot() & 1].getToggleState() == false)
        abButtons[proc.currentABSlot() & 1].setToggleState (true, juce::dontSendNotification);
    if (undoButton.isEnabled() != (proc.canUndo() || proc.canRedo()))
        refreshUndoButton();
    refreshPitchLabel();
}

// ---- Voice pitch field

void Controls::refreshPitchLabel()
{
    // Setting a label's text closes its editor, so without this test the timer would end the
    // user's typing within 66 ms.
    if (pitchLabel.isBeingEdited())
        return;
    pitchLabel.setText (scanning ? pitchText (live, true) : pitchText (proc.voiceHz(), voiceKnown()),
                        juce::dontSendNotification);
    pitchLabel.setColour (juce::Label::textColourId, palette (scanning ? Colour::hot : Colour::text));
}

// The button has already toggled when this runs, so its state is the wanted one: off ends the
// scan, on starts it. Code that calls this directly has to set the button first.
void Controls::toggleScan()
{
    if (! scanButton.getToggleState())
    {
        finishScan();
        return;
    }
    live = 0.0f;
    proc.scan.start();
    scanning = true;
    scanStart = juce::Time::getMillisecondCounter();
    refreshPitchLabel();
}

// Ends a scan, whether by click or by time limit. The button is released without a notification so
// that toggleScan does not run again.
void Controls::finishScan()
{
    scanning = false;
    scanButton.setToggleState (false, juce::dontSendNotification);
    proc.scan.stop();
    auto estimates = proc.scan.scanEstimates;
    const auto n = (int) estimates.size();
    // Frames start 25 ms apart, so 25 estimates need about two thirds of a second of clear voice.
    // With fewer, the pitch stays as it was before the scan.
    if (n >= minEstimates)
    {
        // The median resists stray octave errors that would pull an average away. Only the middle
        // element needs to be in place, so a full sort is not required; with 40 estimates this
        // takes the 21st smallest. It works on a copy, leaving the feed's list in order.
        std::nth_element (estimates.begin(), estimates.begin() + n / 2, estimates.end());
        const auto median = estimates[(size_t) (n / 2)];
        if (median > 0.0f)
        {
            setVoicePitch (proc, median);
            saveVoiceProfile (median, n);
        }
    }
    refreshPitchLabel();
}

// Compares the frame with itself shifted by each lag and looks for the lag where the difference
// almost vanishes, which is one period of the voice. The last read is x[W + L], hence the W + L +
// 2 samples the caller must provide.
std::optional<float> Controls::framePitch (const float* x, double rate)
{
    // W is a 50 ms window, and L and m are the periods of 65 Hz and 600 Hz, the limits of the
    // search. At 48 kHz that is W = 2400, L = 738 and m = 80 samples.
    const auto W = (int) (rate * 0.05), L = (int) (rate / 65.0), m = (int) (rate / 600.0);
    if (W <= 0 || L < 1)
        return std::nullopt;
    double energy = 0.0;
    for (int j = 0; j < W; ++j)
        energy += (double) x[j] * x[j];
    // Frames with an RMS level of 0.01 (-40 dB below full scale) or less count as silence.
    if (std::sqrt (energy / W) <= 0.01)
        return std::nullopt;

    // Cumulative-mean-normalised difference d'(tau) for tau = 0 .. L + 1.
    std::vector<double> dn ((size_t) L + 2, 1.0);
    double running = 0.0;
    for (int tau = 1; tau <= L + 1; ++tau)
    {
        double d = 0.0;
        for (int j = 0; j < W; ++j)
        {
            const auto diff = (double) x[j] - x[j + tau];
            d += diff * diff;
        }
        running += d;
        // Dividing by the mean of the differences so far keeps short lags, where any signal
        // resembles itself, from winning. The tiny constant avoids a division by zero when the
        // frame is constant.
        dn[(size_t) tau] = d * tau / (running + 1e-12);
    }

    int best = m;
    if (L >= m)
    {
        // Takes the first lag under 0.12 rather than the lowest of all, because multiples of the
        // period match about as well and would give a pitch an octave or more too low.
        best = -1;
        for (int tau = m; tau <= L && best < 0; ++tau)
            if (dn[(size_t) tau] < 0.12)
                best = tau;
        // The first lag under the threshold lies on the slope, so this walks down to the bottom of
        // that dip. If no lag passed, the lowest value in the range is used and still has to pass
        // the 0.18 test at the end.
        if (best >= 0)
            while (best + 1 <= L && dn[(size_t) best + 1] < dn[(size_t) best])
                ++best;
        else
        {
            best = m;
            for (int tau = m + 1; tau <= L; ++tau)
                if (dn[(size_t) tau] < dn[(size_t) best])
                    best = tau;
        }
    }
    if (best < 1 || best > L + 1)
        return std::nullopt;
    auto tau = (double) best;
    if (best > 1 && best < L + 1)
    {
        // Fits a parabola through the lowest point and its neighbours to get a fraction of a
        // sample. With 0.10, 0.04 and 0.06 around lag 200, K is 0.08 and the shift 0.5 x 0.04 /
        // 0.08 = 0.25; at 48 kHz that turns 240 Hz into about 239.7 Hz. A nearly flat K would blow
        // the shift up, so it is skipped.
        const auto K = dn[(size_t) best - 1] - 2.0 * dn[(size_t) best] + dn[(size_t) best + 1];
        if (std::abs (K) > 1e-9)
            tau = best + 0.5 * (dn[(size_t) best - 1] - dn[(size_t) best + 1]) / K;
    }
    if (dn[(size_t) best] < 0.18 && tau > 0.0)
        return (float) (rate / tau);
    return std::nullopt;
}

// Called on each tick while scanning: appends what the feed holds, analyses every complete frame
// and keeps the tail for the next tick.
void Controls::scanStep (juce::uint32 nowMs)
{
    auto& feed = proc.scan;
    auto& buffer = feed.scanSamples;
    if (const auto ready = feed.numReady(); ready > 0)
    {
        const auto old = buffer.size();
        // The buffer grows by what the feed announced and is then cut to what pop really
        // delivered.
        buffer.resize (old + (size_t) ready);
        buffer.resize (old + (size_t) feed.pop (buffer.data() + old, ready));
    }

    const auto R = feed.queueRate();
    // Half a window per step makes frames overlap by 50 %. The minimum of 1 keeps the loop moving
    // when the rate gives an empty window.
    const auto W = (int) (R * 0.05), L = (int) (R / 65.0), hop = std::max (1, W / 2);
    size_t pos = 0;
    // A step is shorter than the length required here, so pos cannot pass the end and the unsigned
    // subtraction cannot wrap.
    while (buffer.size() - pos >= (size_t) (W + L + 2))
    {
        if (const auto f = framePitch (buffer.data() + pos, R))
        {
            live = *f;
            feed.scanEstimates.push_back (*f);
        }
        pos += (size_t) hop;
    }
    buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) pos);

    // Unsigned subtraction gives the right elapsed time even when the millisecond counter wraps
    // during the scan.
    if (nowMs - scanStart > scanLimitMs)
        finishScan();
}

// Text that starts with a digit is read as Hz, anything else as a note name with an optional sharp
// or flat and an octave.
std::optional<float> Controls::parsePitch (const juce::String& typed)
{
    auto text = typed.trim().toLowerCase();
    // On an AZERTY keyboard the unshifted digit row types characters such as é for 2. Text without
    // a plain letter is therefore converted to digits, and this has to come before é is turned
    // into "e" for "ré".
    if (! text.containsAnyOf ("abcdefghijklmnopqrstuvwxyz"))
        text = azertyToDigits (text);
    text = text.replace (juce::String::fromUTF8 ("\xc3\xa9"), "e");
    if (text.isEmpty())
        return std::nullopt;

    if (juce::CharacterFunctions::isDigit (text[0]))
    {
        // Drops units and spaces and accepts a decimal comma: "196,6 Hz" gives 196.6. Values must
        // lie strictly between 40 and 1200.
        const auto f = text.retainCharacters ("0123456789.,").replaceCharacter (',', '.').getFloatValue();
        if (f > 40.0f && f < 1200.0f)
            return f;
        return std::nullopt;
    }

    // The tables decay to pointers here and lose their size, so both must keep exactly 7 entries
    // to match the loop.
    for (const auto* column : { kFrenchNotes, kEnglishNotes })
        for (int i = 0; i < 7; ++i)
        {
            const auto& note = column[i];
            if (! text.startsWith (note.name))
                continue;
            int n = note.semitone;
            auto rest = text.substring ((int) std::strlen (note.name));
            if (rest.startsWith ("#"))
            {
                ++n;
                rest = rest.substring (1);
            }
            else if (rest.startsWith ("b") && rest.length() > 1)
            {
                --n;
                rest = rest.substring (1);
            }
            rest = rest.trim();
            // A note without an octave is taken in octave 3, so "sol" and "sol3" give the same
            // pitch.
            int octave = 3;
            if (rest.isNotEmpty())
                octave = juce::CharacterFunctions::isDigit (rest[0]) ? rest.getIntValue() : 0;
            // 57 is A4 in this numbering (12 x 4 + 9), the 440 Hz reference. "G3" gives 36 + 7 -
            // 57 = -14 semitones, or 196.0 Hz.
            return 440.0f * std::pow (2.0f, (float) (12 * octave + n - 57) / 12.0f);
        }
    return std::nullopt;
}

void Controls::pitchTyped()
{
    if (const auto f = parsePitch (pitchLabel.getText()))
    {
        setVoicePitch (proc, *f);
        saveVoiceProfile (*f, 0);
    }
    // Runs for refused text as well, which puts the current pitch or the dash back in the field.
    refreshPitchLabel();
}

// ---- User preset dialogs

bool Controls::savePresetNamed (const juce::String& typed)
{
    const auto name = UserPresets::legalName (typed);
    if (name.isEmpty() || name == "." || name == "..")
    {
        lastMessage = tr (french, "Nom de preset invalide.", "Invalid preset name.");
        return false;
    }
    UserPresets presets (proc);
    const auto folder = presets.folder();
    const auto file = folder.getChildFile (name + ".json");
    // The folder test comes first, so nothing is written when the name leads outside the preset
    // folder.
    if (! file.isAChildOf (folder) || ! presets.save (name))
    {
        lastMessage = tr (french, "Impossible d'enregistrer le preset.", "Could not save the preset.");
        return false;
    }
    proc.setCurrentPresetName (name);
    lastMessage = tr (french, "Preset enregistr\xc3\xa9 : ", "Preset saved: ") + name;
    // Forced because saving under an existing name leaves the number of entries unchanged.
    rebuildPresetMenu (true);
    return true;
}

bool Controls::exportTo (const juce::File& target)
{
    // A different extension is replaced, not extended: "Lead.txt" is written as "Lead.json".
    const auto file = target.hasFileExtension ("json") ? target : target.withFileExtension ("json");
    const auto ok = UserPresets (proc).exportFile (file);
    lastMessage = ok ? tr (french, "C'est fait : ", "Done: ") + file.getFileName()
                     : tr (french, "Impossible d'\xc3\xa9" "crire ce fichier.", "Could not write this file.");
    return ok;
}

// Uses the user preset's name, then the factory preset's, then "Preset", so the proposed name is
// not left without a preset part.
juce::String Controls::exportFileName() const
{
    juce::String preset = proc.currentPresetName();
    if (preset.isEmpty())
        preset = presetName (proc.currentPresetIndex());
    if (preset.isEmpty())
        preset = "Preset";
    const auto product = stripBrandPrefix (proc.getName());
    return juce::File::createLegalFileName ((product.isNotEmpty() ? product + " - " : juce::String()) + preset) + ".json";
}

// Returns the imported preset's name after loading it, or an empty string with the reason in
// message. The undo state is pushed only once the file has been accepted, so a refused file leaves
// undo and settings alone.
juce::String Controls::importFrom (const juce::File& source, juce::String& message)
{
    juce::String error;
    const auto name = UserPresets (proc).importFile (source, error);
    if (name.isEmpty())
    {
        if (error.startsWith ("otherplugin"))
        {
            // The error can carry the other plugin's name after a colon: "otherplugin:Lead" gives
            // "Lead".
            const auto other = error.containsChar (':') ? error.fromFirstOccurrenceOf (":", false, false) : juce::String();
            message = french ? "Ce preset est fait pour " + other + ", pas pour ce plugin."
                             : "This preset is made for " + other + ", not for this plugin.";
        }
        else if (error == "write")
            message = tr (french, "Impossible de copier le fichier.", "Could not copy the file.");
        else
            message = tr (french, "Ce fichier n'est pas un preset Kavro.", "This file is not a Kavro preset.");
    }
    else
    {
        proc.pushUndo();
        proc.setCurrentPresetName (name);
        UserPresets (proc).load (name);
        proc.setUndoReference();
        message = {};
        rebuildPresetMenu (true);
        refreshUndoButton();
    }
    lastMessage = message;
    return name;
}

void Controls::askSavePreset()
{
    rebuildPresetMenu (false);
    auto* window = new juce::AlertWindow (tr (french, "Enregistrer mon preset", "Save my preset"),
                                          tr (french, "Tous les r\xc3\xa9glages actuels du plugin seront gard\xc3\xa9s sous ce nom.",
                                              "All current settings of the plugin will be kept under this name."),
                                          juce::MessageBoxIconType::NoIcon, &presetBox);
    window->setLookAndFeel (&presetBox.getLookAndFeel());
    window->addTextEditor ("name", proc.currentPresetName(), tr (french, "Nom", "Name"));
    window->addButton (tr (french, "Enregistrer", "Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr (french, "Annuler", "Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // At most one save dialog exists: one still open is deleted before the new one is remembered.
    // Deleting through the safe pointer does nothing when it has already closed.
    delete saveWindow.getComponent();
    saveWindow = window;
    juce::Component::SafePointer<juce::Component> alive (&presetBox);
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [this, window, alive] (int result)
                                       {
                                           // The answer can arrive after the panel is gone, so
                                           // presetBox stands in for the lifetime of this. The
                                           // window is read only for result 1, when it has not
                                           // been deleted yet.
                                           if (alive == nullptr)
                                               return;
                                           if (result == 1)
                                               savePresetNamed (window->getTextEditorContents ("name").trim());
                                           rebuildPresetMenu (true);
                                       }),
                             true);
}

void Controls::exportPresetFile()
{
    // Kept in a member because the chooser must live until its asynchronous answer arrives. A new
    // export or import replaces it.
    chooser = std::make_unique<juce::FileChooser> (tr (french, "Exporter le preset", "Export the preset"),
                                                   platform::desktopFolder().getChildFile (exportFileName()), "*.json");
    const ChooserWords words (french);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& c)
                          {
                              if (c.getResult() == juce::File())
                                  return;
                              const auto ok = exportTo (c.getResult());
                              juce::AlertWindow::showMessageBoxAsync (
                                  ok ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                                  tr (french, "Exporter le preset", "Export the preset"), lastMessage, {}, &presetBox);
                          });
}

void Controls::importPresetFile()
{
    chooser = std::make_unique<juce::FileChooser> (tr (french, "Importer un preset", "Import a preset"),
                                                   platform::desktopFolder(), "*.json");
    const ChooserWords words (french);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& c)
                          {
                              juce::String message;
                              const auto file = c.getResult();
                              // A cancelled dialog returns an empty File. After a successful
                              // import no message appears, as the menu already shows the new
                              // preset.
                              if (file == juce::File() || file.isDirectory())
                                  return;
                              if (importFrom (file, message).isEmpty())
                                  juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                          tr (french, "Importer un preset", "Import a preset"),
                                                                          message, {}, &presetBox);
                          });
}

juce::String Controls::pitchText (float hz, bool known)
{
    return known ? juce::String (hz, 1) + " Hz" : juce::String::fromUTF8 ("\xe2\x80\x94 Hz");
}

// Once true the answer is kept, so moving the parameter back to its default does not bring the
// dash back.
bool Controls::voiceKnown()
{
    if (!voiceHeard)
    {
        const auto* param = proc.tree() != nullptr ? proc.tree()->getParameter ("voix_hz") : nullptr;
        // getDefaultValue is normalised to 0..1 and has to be converted to Hz before comparing.
        // Without the parameter the current value is its own default, so only a saved profile
        // counts.
        const auto def = param != nullptr ? param->convertFrom0to1 (param->getDefaultValue()) : proc.voiceHz();
        // The margin of 0.05 Hz is half of the last digit shown, which keeps rounding in the
        // conversion from counting as a change.
        voiceHeard = profileKnown || std::abs (proc.voiceHz() - def) > 0.05f;
    }
    return voiceHeard;
}
} // namespace trobe::ui
