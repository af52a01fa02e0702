/*
 * Builds the key panel's texts and bar measures and runs its controls. The processor's values are
 * copied into a Published, and makeReadout, which touches no component, turns that copy with the
 * link name, language and namesake count into a Readout. A 33 ms timer keeps the label, colours,
 * logo and namesake count current and asks for a repaint. Clicks and edits change the name,
 * language or theme, and refresh what depends on them.
 */
#include "key/key_panel.h"

#include "foundation/link.h"
#include "foundation/name_text.h"
#include "foundation/texts.h"
#include "key/key_processor.h"
#include "platform/env.h"
#include "ui/fonts.h"
#include "ui/palette.h"

#include <cmath>

namespace
{
// The literals hold UTF-8 bytes as escapes, so they are decoded explicitly; juce::String's plain
// char constructor expects ASCII.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
juce::String tr (bool french, const char* fr, const char* en) { return utf8 (french ? fr : en); }

const char* const kDash = "\xe2\x80\x94"; // —

// KAVRO_KEY_LOGO_WORD, read once per process: the logo always shows the word.
bool logoWordForced()
{
    static const bool forced = trobe::platform::envString ("KAVRO_KEY_LOGO_WORD").isNotEmpty();
    return forced;
}

// NaN fails every ordered comparison and would pass through jlimit unchanged, so it is replaced
// before any clamping.
float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
} // namespace

//==============================================================================
// Readouts

KeyPanel::Readout KeyPanel::makeReadout (const Published& v, const juce::String& linkName, bool f, int namesakes)
{
    Readout t;
    // Anything outside 0..23 becomes -1, so the code below has a single "none" value to test and
    // never names a key from a stray code.
    const auto keyCode = v.keyCode >= 0 && v.keyCode < 24 ? v.keyCode : -1;
    const auto chordCode = v.chordCode >= 0 && v.chordCode < 24 ? v.chordCode : -1;
    t.hasKey = keyCode >= 0;
    t.hasChord = chordCode >= 0;

    if (t.hasKey)
    {
        const auto tonic = keyCode % 12;
        const bool minor = keyCode >= 12;
        t.keyName = noteName (tonic, usesFlats (tonic, minor), f);
        t.relative = "relative " + relativeKey (keyCode, f);
        t.modeWord = minor ? tr (f, "MINEUR", "MINOR") : tr (f, "MAJEUR", "MAJOR");
        t.scaleNotes = scaleNotes (keyCode, f);
    }
    else
    {
        t.keyName = utf8 (kDash);
        // The literal is split after the accent because the c of "coute" is a hex digit and would
        // extend the escape.
        t.modeWord = tr (f, "En \xc3\xa9" "coute\xe2\x80\xa6", "Listening\xe2\x80\xa6");
        t.scaleNotes = tr (f, "lance la lecture", "press play");
    }

    t.chord = t.hasChord ? chordName (chordCode, keyCode, f) : utf8 (kDash);
    // A degree is measured from the tonic, so a chord heard before any key shows its name alone.
    if (t.hasChord && t.hasKey)
    {
        const auto d = degreeName (chordCode, keyCode);
        t.hasDegree = true;
        t.degree = d.numeral;
        t.borrowed = d.borrowed;
        t.degreeLabel = d.borrowed ? tr (f, "emprunt\xc3\xa9", "borrowed") : tr (f, "degr\xc3\xa9", "degree");
    }

    const auto cents = finiteOr (v.tuningCents, 0.0f);
    const auto a = tr (f, "La = ", "A = ");
    if (t.hasKey)
    {
        // Values that would round to zero show as a plain "0.0 c", without a sign: -0.04 would
        // otherwise risk reading as "-0.0".
        t.tuning = std::abs (cents) < 0.05f ? formatDecimal (0.0, f) + " c"
                                            : juce::String (cents > 0.0f ? "+" : "") + formatDecimal (cents, f) + " c";
        // An octave is 1200 cents, so +10 c gives 440 * 2^(10/1200), shown as 442.5 Hz.
        t.reference = a + formatDecimal (440.0 * std::pow (2.0, (double) cents / 1200.0), f) + " Hz";
    }
    else
    {
        t.tuning = utf8 (kDash);
        t.reference = a + "440 Hz";
    }

    const auto c = juce::jlimit (0.0f, 1.0f, finiteOr (v.keyConfidence, 0.0f));
    t.confidence = t.hasKey ? juce::String ((int) std::nearbyint (100.0f * c)) + " %" : utf8 (kDash);
    t.confidenceFill = t.hasKey ? c : 0.0f;
    // Follows the clamped confidence whether or not there is a key; exactly 0.5 is not warm.
    t.confidenceWarm = c < 0.5f;

    const auto level = std::max (finiteOr (v.beatLevel, 0.0f), 0.0f);
    // The small offset keeps log10 finite at silence, which lands at -120 dB and clamps to 0. A
    // level of 0.1 is -20 dB, so the bar stands at 34/54, about 0.63.
    t.level = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (level + 0.000001f) + 54.0f) / 54.0f);

    t.moduleActive = v.beatModuleActive;
    // The strip has one text at a time: the active module's filters come first, then the warning
    // about a shared name, then the hint on where to pick this track.
    if (t.moduleActive)
    {
        t.moduleTitle = tr (f, "MODULE PROD DE TAVINE", "TAVINE BEAT MODULE");
        juce::StringArray parts;
        // The fallbacks are the open ends of the range, so a cutoff that is not finite counts as
        // no filter.
        const auto hp = finiteOr (v.highPassHz, 20.0f), lp = finiteOr (v.lowPassHz, 20000.0f);
        // Cutoffs close to the ends count as open and are left out. 120 Hz and 8000 Hz give "HP
        // 120 Hz" and "LP 8.0 kHz", joined by a dot.
        if (hp > 21.0f)
            parts.add ("HP " + formatHz (f, hp));
        if (lp < 19000.0f)
            parts.add ("LP " + formatHz (f, lp));
        t.module = parts.isEmpty() ? tr (f, "filtre ouvert", "filter open")
                                   : parts.joinIntoString (utf8 ("   \xc2\xb7   "));
    }
    else if (namesakes > 0)
    {
        // Tavine's list holds one entry per name: two Kavro Keys named alike are one choice there.
        t.module = f ? utf8 ("Un autre Kavro Key s'appelle aussi \xc2\xab ") + linkName +
                           utf8 (" \xc2\xbb : clique sur le nom pour renommer celui-ci.")
                     : utf8 ("Another Kavro Key is also called \xe2\x80\x9c") + linkName +
                           utf8 ("\xe2\x80\x9d: click the name to rename this one.");
    }
    else
    {
        t.module = f ? utf8 ("Choisis \xc2\xab ") + linkName +
                           utf8 (" \xc2\xbb dans la liste Sidechain de Tavine, Tambrel ou Lirova.")
                     : utf8 ("Pick \xe2\x80\x9c") + linkName +
                           utf8 ("\xe2\x80\x9d in the Sidechain list of Tavine, Tambrel or Lirova.");
    }
    t.nameCaption = tr (f, "CETTE PISTE S'APPELLE", "THIS TRACK IS CALLED");
    // The count includes this instance, so one namesake shows ×2. It appears even when the active
    // module takes the strip's text.
    if (namesakes > 0) t.nameCaption << utf8 ("  (\xc3\x97") << (namesakes + 1) << ")";

    t.footer = "[ " + linkName
               + utf8 (" ]   \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x96\xb6   SIDECHAIN   \xe2\x96\xb6   Tavine \xc2\xb7 Tambrel \xc2\xb7 Lirova");
    return t;
}

// Each value is loaded separately, so a key and its confidence may come from different moments; no
// reader may rely on them matching.
KeyPanel::Published KeyPanel::published() const
{
    Published v;
    // For another kind of processor the defaults stand: no key, no chord, silence and open
    // filters.
    if (key == nullptr)
        return v;
    constexpr auto r = std::memory_order_relaxed;
    v.beatLevel = key->beatLevel.load (r);
    v.keyCode = key->keyCode.load (r);
    v.chordCode = key->chordCode.load (r);
    v.tuningCents = key->tuningCents.load (r);
    v.keyConfidence = key->keyConfidence.load (r);
    v.beatModuleActive = key->beatModuleActive.load (r);
    v.lowPassHz = key->lowPassHz.load (r);
    v.highPassHz = key->highPassHz.load (r);
    return v;
}

// Uses the same cleaning as rename, so the label, the footer and the namesake count all work from
// one form of the name.
juce::String KeyPanel::shownLinkName() const { return trobe::cleanName (proc.linkName()); }

//==============================================================================
// The component

KeyPanel::KeyPanel (trobe::ProcessorBase& processor, int width, int height)
    : proc (processor), key (dynamic_cast<KeyProcessor*> (&processor))
{
    linkNameLabel.setEditable (true, true, false); // losing the focus commits, as Return does
    linkNameLabel.setJustificationType (juce::Justification::centred);
    linkNameLabel.setFont (trobe::ui::Fonts::make (trobe::ui::Fonts::boldFace, 28.0f, "Segoe UI"));
    linkNameLabel.onTextChange = [this] { rename (linkNameLabel.getText()); };
    // The text editor exists only while the label is being edited, so the length limit is set anew
    // each time it opens.
    linkNameLabel.onEditorShow = [this]
    {
        if (auto* editor = linkNameLabel.getCurrentTextEditor())
            editor->setInputRestrictions (40); // what one link slot holds
    };
    // No notification, or the label would call rename with the name it was just given.
    linkNameLabel.setText (shownLinkName(), juce::dontSendNotification);
    addAndMakeVisible (linkNameLabel);

    zoomBtn.setButtonText ("100%");
    addAndMakeVisible (zoomBtn);

    languageButton.onClick = [this] { toggleLanguage(); };
    addAndMakeVisible (languageButton);

    themeButton.getProperties().set ("icon", "palette");
    themeButton.onClick = [this] { showThemeMenu(); };
    addAndMakeVisible (themeButton);

    // Must come before applyLanguage, which writes the button text and tooltips from this flag.
    french = trobe::isFrench();
    themeGeneration = -1;

    applyLanguage();
    applyColours();
    // Counted here so the caption is right from the start instead of after the fifteenth tick.
    countNamesakes();
    setSize (width, height);
    startTimer (33);
    // Starts on the finished word, without waiting for the first tick.
    if (logoWordForced())
        logoValue = 1.0f;
}

KeyPanel::~KeyPanel() { stopTimer(); }

void KeyPanel::resized()
{
    // The buttons are placed from the right edge inwards, each from its neighbour: at 760 wide
    // they start at 684, 614 and 562.
    const auto w = getWidth();
    languageButton.setBounds (w - 76, 17, 52, 30);
    zoomBtn.setBounds (languageButton.getX() - 70, 17, 62, 30);
    themeButton.setBounds (zoomBtn.getX() - 52, 17, 44, 30);
    linkNameLabel.setBounds (44, 102, std::max (w - 88, 0), 38);
}

bool KeyPanel::inLogoZone (juce::Point<float> p) const noexcept
{
    // The right and bottom edges are excluded: at 760 wide, x runs from 332 up to but not
    // including 428.
    const auto cx = (float) getWidth() / 2.0f;
    return p.x >= cx - 48.0f && p.x < cx + 48.0f && p.y >= 3.0f && p.y < 61.0f;
}

// Sets only the flag; tick moves the logo towards it.
void KeyPanel::mouseMove (const juce::MouseEvent& e) { logoHover = inLogoZone (e.position); }

void KeyPanel::mouseExit (const juce::MouseEvent&) { logoHover = false; }

void KeyPanel::tick()
{
    // Twice a second: the link block's other slots, for Kavro Keys that carry this name.
    if (++ticks % 15 == 0) countNamesakes();
    // Left alone during an edit, because setText would close the editor and lose what is being
    // typed.
    if (! linkNameLabel.isBeingEdited())
    {
        const auto name = shownLinkName();
        if (linkNameLabel.getText() != name)
            linkNameLabel.setText (name, juce::dontSendNotification);
    }

    // Done before the repaint below, so a new theme's label colours show in the same pass.
    if (trobe::ui::themeGeneration != themeGeneration)
        applyColours();

    // A step is at most 0.07, so a full morph takes 15 ticks, about half a second. The last step
    // is just the remainder, so the value ends on 0 or 1 without overshooting.
    if (logoWordForced())
        logoValue = 1.0f;
    else
        logoValue += juce::jlimit (-0.07f, 0.07f, (logoHover ? 1.0f : 0.0f) - logoValue);

    // The processor's values are plain atomics that announce no change, so every tick redraws.
    repaint();
}

void KeyPanel::countNamesakes()
{
    const auto name = shownLinkName();
    int same = 0;
    // The match is exact and case-sensitive, and slots that are not Kavro Keys do not count.
    for (const auto& slot : trobe::link::listSlots (proc.ownLinkSlot()))
        same += slot.isKey && slot.name == name ? 1 : 0;
    namesakes = same;
}

void KeyPanel::rename (const juce::String& typed)
{
    // Cleaned before the blank test, so text that cleans down to nothing also leaves the name as
    // it was.
    const auto name = trobe::cleanName (typed);
    if (name.isEmpty())
        return;
    if (key != nullptr)
        key->setUserLinkName (name);
    else
    {
        // Without a tree the name is still published, but not kept in the state. The null argument
        // means the change makes no undo step.
        if (auto* t = proc.tree())
            t->state.setProperty ("link_name", name, nullptr);
        proc.setLinkName (name);
    }
    // What was kept of the typed text shows at once.
    linkNameLabel.setText (shownLinkName(), juce::dontSendNotification);
}

void KeyPanel::toggleLanguage()
{
    // Flipped first, since the stored setting, the cache and the new texts all take their value
    // from it.
    french = ! french;
    trobe::writeSetting ("lang", french ? "fr" : "en");
    trobe::LanguageCache::instance().storeLanguage (french);
    applyLanguage();
    repaint();
}

void KeyPanel::applyLanguage()
{
    // The button names the language in use, not the one a click would bring. The readouts need
    // nothing here: readout() passes the flag on each call.
    languageButton.setButtonText (french ? "FR" : "EN");
    linkNameLabel.setTooltip (tr (french,
                                  "Clique pour renommer (ex. PROD) : c'est ce nom qui appara\xc3\xaet dans la liste Sidechain "
                                  "de Tavine et des autres plugins.",
                                  "Click to rename (e.g. BEAT): this is the name shown in the Sidechain list of Tavine and "
                                  "the other plugins."));
    themeButton.setTooltip (tr (french,
                                "Th\xc3\xa8me : l'habillage de tous les plugins Kavro (Kavro, Prestige, Alu, Braise, Phosphore).",
                                "Theme: the look of every Kavro plugin (Kavro, Prestige, Alu, Ember, Phosphor)."));
}

void KeyPanel::applyColours()
{
    using namespace trobe::ui;
    const auto text = textColour(), accent = accentColour();
    linkNameLabel.setColour (juce::Label::textColourId, text);
    linkNameLabel.setColour (juce::Label::textWhenEditingColourId, text);
    // Transparent in both states, so whatever the panel draws behind the label stays visible, even
    // during an edit.
    for (auto id : { juce::Label::backgroundColourId, juce::Label::outlineColourId,
                     juce::Label::backgroundWhenEditingColourId, juce::Label::outlineWhenEditingColourId })
        linkNameLabel.setColour (id, juce::Colours::transparentBlack);
    // The label hands these on to its text editor.
    linkNameLabel.setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x59));
    linkNameLabel.setColour (juce::TextEditor::highlightedTextColourId, text);
    linkNameLabel.setColour (juce::CaretComponent::caretColourId, accent);
    // The member hides the namespace variable of the same name, hence the full qualifier. Storing
    // it stops tick from applying the colours again until the theme changes.
    themeGeneration = trobe::ui::themeGeneration;
}

juce::PopupMenu KeyPanel::themeMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (french, "TH\xc3\x88ME DE LA SUITE KAVRO", "KAVRO SUITE THEME"));
    // When the suite look is off, theme 0 is the one ticked.
    const auto current = trobe::ui::suiteLook ? trobe::currentTheme() : 0;
    // The list sets only the display order. Ids are the theme number plus one because a dismissed
    // menu returns 0: theme 4 comes second with id 5.
    for (auto theme : { 0, 4, 2, 3, 1 })
        menu.addItem (theme + 1,
                      trobe::ui::themeName (theme, french) + utf8 ("  \xc2\xb7  ") + trobe::ui::themeDescription (theme, french),
                      true, theme == current);
    return menu;
}

void KeyPanel::chooseThemeItem (int r)
{
    if (r < 1)
        return;
    // Undoes the + 1 of the menu ids; anything above 5 is held to theme 4.
    trobe::ui::chooseTheme (std::min (r - 1, 4));
}

void KeyPanel::showThemeMenu()
{
    // The menu answers later, when the panel may already be gone. The callback therefore captures
    // this pointer, which turns null with the button, and not the panel itself; chooseThemeItem is
    // static for the same use.
    juce::Component::SafePointer<juce::Component> button (&themeButton);
    themeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&themeButton),
                               [button] (int r)
                               {
                                   if (r < 1 || button == nullptr)
                                       return;
                                   chooseThemeItem (r);
                                   // The theme reaches beyond this panel's own area, so the whole
                                   // window is redrawn.
                                   if (auto* top = button->getTopLevelComponent())
                                       top->repaint();
                               });
}
