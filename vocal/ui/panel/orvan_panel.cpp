/*
 * Assembles the editor panel of a VoixProcessor: page views, knobs and pills tied to the parameter
 * tree, and callbacks that lead from the child views back into the panel. The constructor creates
 * the controls, sets up the frame and then restores the stored page. Page changes meet in
 * showPage, which adapts the page to the role, stores it, chooses the visible controls and hands
 * the page to the frame through setPage. The title, power button, mix knob and layer buttons
 * follow currentModule, which the full-size take editor leaves unchanged. Sound settings travel as
 * host parameters, while the page, the simple view and the drawer are properties of the state
 * tree.
 */
#include "vocal/ui/panel/orvan_panel.h"

#include "ui/fonts.h"
#include "ui/overlay_images.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/panel_sections.h"
#include "vocal/ui/panel/characters/quick_profiles.h"
#include "ui/number_entry.h"

#include <algorithm>
#include <cstdlib>

using namespace trobe::ui;

namespace
{
// The panel has to be given a VoixProcessor: a reference cast cannot yield null, so any other
// processor ends the construction with std::bad_cast.
VoixProcessor& asVoix (trobe::ProcessorBase& p)
{
    return dynamic_cast<VoixProcessor&> (p);
}

juce::String env (const char* name)
{
    // An unset variable reads as an empty string, so callers test isNotEmpty and treat "unset" and
    // "set to nothing" alike.
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// A decimal integer read the C way: leading blanks and a sign, digits up to the first other
// character, 0 without digits.
int cInt (const juce::String& text)
{
    return std::atoi (text.toRawUTF8());
}

// The path's extension against a list like "mid;midi", without regard to case. The path is
// not checked: a drop may name anything.
bool hasExtension (const juce::String& path, juce::StringRef extensions)
{
    return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (extensions);
}

// Takes the first match in the order of the drop and ignores the rest; an empty string means that
// no file matched.
juce::String firstWith (const juce::StringArray& files, juce::StringRef extensions)
{
    for (const auto& f : files)
        if (hasExtension (f, extensions)) return f;
    return {};
}

// The listen box's items, ids 1..10 in the order of the "solo" choices.
const trobe::Txt kListenItems[10]{{"Listen: all", "Écoute : tout"},
                                  {"Listen: lead", "Écoute : voix"},
                                  {"Listen: +12", "Écoute : +12"},
                                  {"Listen: \u2212" "12", "Écoute : \u2212" "12"},
                                  {"Listen: space", "Écoute : espace"},
                                  {"Listen: choir", "Écoute : chœur"},
                                  {"Listen: vox bass", "Écoute : voix-basse"},
                                  {"Listen: breaths", "Écoute : respirations"},
                                  {"Listen: noise floor", "Écoute : bruit de fond"},
                                  {"Listen: clicks", "Écoute : clics"}};

void setIcon (juce::Component& c, const char* icon)
{
    c.getProperties().set ("icon", icon);
}

} // namespace

// Members are initialised in their declaration order, whatever the order of this list, so voix
// must be declared ahead of the views built from it. takeTuner() and the tree are dereferenced
// here without a test and must exist by now. The last two layer buttons start on layer 2 as a
// placeholder; addLayerButtons gives them their real layers.
OrvanPanel::OrvanPanel (trobe::ProcessorBase& p, int, int)
    : Panel (p, {"Tavine", "Tavine"}, panelSections()), voix (asVoix (p)), chainRack (voix),
      takeView (*voix.takeTuner(), *p.tree()), scaleBoard (*voix.takeTuner(), *p.tree()), eqView (voix), vuMeter (voix),
      reverbView (voix, 4, false), delayView (voix, 5, true), choirView (voix, trobe::ui::characterNames (11)),
      directorView (voix, trobe::ui::characterNames (12)), paramEqView (voix),
      space3DView (voix, trobe::ui::characterNames (16)), choirStageView (voix),
      analysisView (voix), simpleView (voix),
      welcomeView (voix), layerButtons{{voix, 0}, {voix, 1}, {voix, 2}, {voix, 2}, {voix, 2}}
{
    // The bridge turns the take editor's seek requests into host moves while this panel lives.
    hostSeek = std::make_unique<trobe::HostSeek> (*p.tree(), *this, voix.takeTuner()->seekHook);

    // A take that already exists raises no analysis notice.
    lastTakeStamp = voix.takeTuner()->takeStamp.load();
    voix.followSharedKeySource();

    addModuleMixKnob();
    addPageViews();
    addPlateControls();
    addProfileStrips();
    addListenControls();
    addLayerButtons();
    addTitleButtons();
    addSimpleAndWelcomeViews();
    addBottomPills();
    setUpFrame();
    refreshTexts();
    // Has to come after the add functions and setUpFrame: it calls showPage, which shows, hides
    // and lays out the controls they created.
    restorePageAndWizard();
    addDrawer();

    markFreeSliders (*this);
    moduleMixKnob.getProperties().set ("free", true);
    mixPill.getProperties().set ("free", true);
    updateRoleLabel();
    updateMixButton();
    resized();
}

void OrvanPanel::addModuleMixKnob()
{
    moduleMixKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    moduleMixKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    moduleMixKnob.setScrollWheelEnabled (false);
    addAndMakeVisible (moduleMixKnob);
    // The fade starts at its end value, 1 when bypassed and 0 otherwise, so a panel opened on a
    // bypassed instance shows that state at once instead of fading into it.
    overlayOn = voix.paramValue ("bypass") > 0.5f;
    overlayFade = overlayOn ? 1.0f : 0.0f;
}

// The module pages, the take editor and their links back to the panel.
void OrvanPanel::addPageViews()
{
    chainRack.onSelect = [this] (int module) { showPage (module); };
    takeView.onBigEditor = [this] (bool open)
    {
        if (open)
        {
            // A repeated request to open while the editor is already large must not overwrite
            // returnPage, or closing would lead back to the large editor itself.
            if (currentPage != page::bigTake) returnPage = currentPage;
            showPage (page::bigTake);
        }
        else
            showPage (returnPage);
    };
    welcomeView.onDone = [this] (bool) { finishWelcome(); };
    welcomeView.onRole = [this] (int role) { setRole (role); };
    controls.scanButton.setVisible (false);
    addAndMakeVisible (chainRack);
    addChildComponent (takeView);
    addChildComponent (scaleBoard);
    addChildComponent (eqView);
    addChildComponent (vuMeter);
    for (auto* fx : {&reverbView, &delayView})
    {
        // These two views can ask for a new layout on their own, which the panel answers by
        // placing all its children again.
        fx->onRelayout = [this] { resized(); };
        addChildComponent (*fx);
    }
    directorView.onOpen = [this] (bool full) { showPage (full ? page::director : page::directorModule); };
    // The page views apply and show their module's characters through the panel.
    const auto wireCharacters = [this] (auto& view, int module)
    {
        // The module number is captured by value because the callbacks outlive this function. The
        // view stores no character itself: it reports a pick and asks the panel for the current
        // one.
        view.onCharacter = [this, module] (int index) { applyCharacter (module, index); };
        view.currentCharacter = [this, module] { return currentCharacter (module); };
    };
    // The module numbers here must match those given to the same views in the constructor, where
    // they also select the list of character names.
    wireCharacters (reverbView, 4);
    wireCharacters (delayView, 5);
    wireCharacters (choirView, 11);
    directorView.onPick = [this] (int index) { applyCharacter (12, index); };
    directorView.currentPick = [this] { return currentCharacter (12); };
    wireCharacters (space3DView, 16);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&choirView, &directorView, &paramEqView,
                                                                      &space3DView, &choirStageView})
        addChildComponent (c);
}

// The plate's toggles and the role and MIX AUTO buttons.
void OrvanPanel::addPlateControls()
{
    auto& tree = *processor.tree();
    revFrontAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, "rev_front", revFrontToggle);
    revFrontToggle.getProperties().set ("plate", true);
    addChildComponent (revFrontToggle);
    takeToggleAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, "take_on", takeToggle);
    takeToggle.getProperties().set ("plate", true);
    takeToggle.onClick = [this] { updateTakeVeil(); };
    // Children added later lie on top, so the veil goes in before the toggle; the other way round
    // it would cover the switch that lifts it.
    addChildComponent (takeVeil);
    addChildComponent (takeToggle);
    roleButton.onClick = [this] { showRoleMenu(); };
    addAndMakeVisible (roleButton);
    enableKeyStripSlot();
    addAndMakeVisible (mixButton);
    mixButton.onClick = [this] { mixClick(); };
    // The guide only delivers the choice; the run is started across the project from here, and the
    // button is refreshed at once rather than at its next regular update.
    mixGuide.onChoice = [this] (bool keepEffects)
    {
        VoixProcessor::mixAutoRunAll (keepEffects);
        updateMixButton();
    };
    eqView.onParametric = [this] { showPage (21); };
}

void OrvanPanel::addProfileStrips()
{
    for (int i = 0; i < 5; ++i)
    {
        // The strips are held by pointer because the parent component keeps their addresses, which
        // must stay valid when the vector grows. The lambdas copy i, the strip's number, while k
        // is the entry picked within that strip.
        profileStrips.push_back (std::make_unique<ProfileStrip> (trobe::ui::quickProfileNames (i)));
        profileStrips.back()->onPick = [this, i] (int k) { applyQuickProfile (i, k); };
        profileStrips.back()->currentIndex = [this, i] { return currentQuickProfile (i); };
        addChildComponent (*profileStrips.back());
    }
}

// The listen menu and the silence buttons (three kinds, three modes each).
void OrvanPanel::addListenControls()
{
    // The English texts fill the box at first. Ids start at 1 because a juce::ComboBox uses 0 for
    // "nothing selected".
    for (int i = 0; i < 10; ++i)
        listenBox.addItem (kListenItems[i].en, i + 1);
    for (int kind = 0; kind < 3; ++kind)
        for (auto mode : {2, 0, 1})
        {
            // The position in silButtons follows from both loops: kind * 3 plus the place of the
            // mode in 2, 0, 1. Index 4, for example, is kind 1 with mode 0. Changing either loop
            // reorders the vector for whoever indexes it.
            silButtons.push_back (std::make_unique<SilButton> (voix, kind, mode));
            addChildComponent (*silButtons.back());
        }
    // The attachment must be made after the items are added, since it converts the parameter's
    // value to an item position using the number of items. With ten items, choice 3 gives 3/9 * 9
    // = 3, the fourth item, id 4.
    listenAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (*processor.tree(), "solo", listenBox);
    addAndMakeVisible (listenBox);
}

void OrvanPanel::addLayerButtons()
{
    // A drag the system refuses leaves the WAV in the exports folder: the notice says where.
    for (auto& b : layerButtons)
        b.onNotice = [this] (const juce::String& text) { showNotice (text); };
    // silButtons is filled by addListenControls, which therefore has to run first; otherwise these
    // buttons would have no way to show a notice.
    for (auto& b : silButtons)
        b->onNotice = [this] (const juce::String& text) { showNotice (text); };
    for (int i = 0; i < 3; ++i)
        addChildComponent (layerButtons[i]);
    // Buttons 3 and 4 keep a fixed layer and pick key, unlike the first three, which
    // placeTitleLayerButtons sets again for each page.
    layerButtons[3].setLayer (-1);
    layerButtons[3].setPickKey ("mix", -1);
    addAndMakeVisible (layerButtons[3]);
    layerButtons[4].setLayer (11);
    layerButtons[4].setPickKey ("all", -1);
    addAndMakeVisible (layerButtons[4]);
}

// Power, character steps, report, back and the sections' expand links.
void OrvanPanel::addTitleButtons()
{
    setIcon (powerButton, "power");
    setIcon (prevCharButton, "chevronL");
    setIcon (nextCharButton, "chevronR");
    setIcon (reportButton, "sparkles");
    setIcon (backButton, "chevronL");
    powerButton.onClick = [this]
    {
        // Works on currentModule, not on the page, so on a detail page the button switches the
        // module that page belongs to.
        auto* param = processor.tree()->getParameter (kModules[(size_t)currentModule].power);
        if (param == nullptr) return;
        // The gesture pair lets the host record the click as one complete automation edit.
        // getValue is normalised, so anything above 0.5 counts as on and is flipped to 0.
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
        param->endChangeGesture();
        repaint();
    };
    prevCharButton.onClick = [this] { stepCharacter (-1); };
    nextCharButton.onClick = [this] { stepCharacter (+1); };
    // Page 25 was reached from page 24 and steps back to it. Elsewhere the module number doubles
    // as the number of the module's own page.
    backButton.onClick = [this] { showPage (currentPage == 25 ? 24 : currentModule); };
    // With this setting the button flips its state before onClick runs, so the handler reads the
    // new state and can use it directly as the card's visibility.
    reportButton.setClickingTogglesState (true);
    reportButton.onClick = [this] { analysisView.setVisible (reportButton.getToggleState()); };
    analysisView.onClose = [this]
    {
        analysisView.setVisible (false);
        // The card is already hidden here; the button is set without notification so that its
        // click handler does not run again.
        reportButton.setToggleState (false, juce::dontSendNotification);
    };
    for (auto* b : {&powerButton, &prevCharButton, &nextCharButton, &reportButton})
        addAndMakeVisible (b);
    addChildComponent (backButton);
    for (const auto& link : kExpandLinks)
    {
        // The button lives on the heap, so moving the link into the vector leaves it at the
        // address the parent has registered. tabAt returns positions in this vector, and the mouse
        // handlers use them to find the page.
        ExpandLink e{link.section, link.page, std::make_unique<juce::TextButton>()};
        setIcon (*e.button, "expand");
        const auto target = link.page;
        e.button->onClick = [this, target] { showPage (target); };
        addChildComponent (*e.button);
        expandButtons.push_back (std::move (e));
    }
    addChildComponent (analysisView);
}

void OrvanPanel::addSimpleAndWelcomeViews()
{
    addChildComponent (simpleView);
    simpleView.onFullChain = [this] { setSimpleView (false); };
    simpleButton.onClick = [this] { setSimpleView (!simpleView.isVisible()); };
    addAndMakeVisible (simpleButton);
    // The stored choice is applied directly instead of through setSimpleView, so opening the panel
    // does not write ui_simple. showPage later brings the view to the front if it is visible.
    const auto simple = (bool)processor.tree()->state.getProperty ("ui_simple", false);
    simpleView.setVisible (simple);
    simpleButton.setToggleState (simple, juce::dontSendNotification);
    addChildComponent (welcomeView);
}

// The bottom row's pills: drag, double-click to the default (pan: centre), or type a value.
void OrvanPanel::addBottomPills()
{
    auto& tree = *processor.tree();
    const std::pair<trobe::ui::PillSlider*, const char*> pills[]{
        {&inTrimPill, "in_trim"}, {&outputPill, "sortie"}, {&panPill, "voice_pan"}, {&mixPill, "mix"}};
    // Parallel to pills: entry i holds the attachment of pill i, so the two lists must keep the
    // same order and length.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>* attachments[]{
        &inTrimAttachment, &outputAttachment, &panAttachment, &mixAttachment};
    for (size_t i = 0; i < 4; ++i)
    {
        auto& [pill, id] = pills[i];
        pill->getProperties().set ("param", id);
        pill->getProperties().set ("free", true);
        pill->setScrollWheelEnabled (false);
        *attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, *pill);
        // getDefaultValue is normalised while the slider works in the parameter's own units, hence
        // the conversion. The pan pill uses 0.0, its centre, whatever the parameter's default is.
        if (auto* param = tree.getParameter (id))
            pill->setDoubleClickReturnValue (
                true, pill == &panPill ? 0.0 : param->convertFrom0to1 (std::clamp (param->getDefaultValue(), 0.0f, 1.0f)));
        // Each handler keeps its own copy of the id and looks the parameter up again when text is
        // typed.
        const juce::String paramId (id);
        pill->onTyped = [this, paramId] (const juce::String& text)
        {
            auto* param = processor.tree()->getParameter (paramId);
            if (param == nullptr) return;
            const auto v = trobe::ui::parseParamText (*param, text);
            // A negative result marks text that could not be read as a value, and the parameter
            // then stays as it was. Valid results are normalised, as setValueNotifyingHost
            // expects.
            if (v < 0.0f) return;
            param->beginChangeGesture();
            param->setValueNotifyingHost (v);
            param->endChangeGesture();
        };
        addAndMakeVisible (pill);
    }
    // The text is built from the trim plus the measured automatic gain: with in_trim at -2 and
    // autoGainDb at 5, inTrimText receives 3, together with the state of the AUTO switch.
    inTrimPill.valueText = [this]
    { return inTrimText (voix.paramValue ("in_auto") > 0.5f, voix.paramValue ("in_trim") + voix.statusMeters.autoGainDb.load()); };
    panPill.getProperties().set ("bipolar", true);
    autoButton.setButtonText ("AUTO");
    // The attachment follows the toggle state, so a click has to change that state itself; without
    // this line clicking would leave in_auto untouched.
    autoButton.setClickingTogglesState (true);
    autoAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, "in_auto", autoButton);
    addAndMakeVisible (autoButton);
}

// The frame: no output column, tabs or voice row; the sections fill the content plate.
void OrvanPanel::setUpFrame()
{
    // These frame values have to be set before restorePageAndWizard, because the setPage call it
    // leads to lays out the page with them.
    headerShift = -52;
    for (auto& tab : pageTabs)
        tab.setVisible (false);
    singlePage = true;
    showVoiceRow = false;
    insetLeft = 222;
    insetTop = 56;
    insetRight = 16;
    insetBottom = 62;
    noOutputColumn = true;
    // The frame may have been built without either knob, so both pointers are tested before hiding
    // them.
    if (mixKnob) mixKnob->setVisible (false);
    if (outputKnob) outputKnob->setVisible (false);
    controls.onLanguageChanged = [this]
    {
        applyLanguage();
        refreshTexts();
    };
}

// The stored page, the analysis card when asked for, and the wizard when setup is not done.
void OrvanPanel::restorePageAndWizard()
{
    auto& state = processor.tree()->state;
    auto* tuner = voix.takeTuner();
    migrateCharacterKeys (state);
    // storedPage reads the older keys before showPage writes ui_page5. From then on the newest key
    // exists and wins, so the conversion of an old page number happens once per state.
    showPage (storedPage (state));

    // Has to follow showPage, which closes the analysis card and releases its button on each page
    // change.
    if (env ("KAVRO_ORVAN_ANALYSE").isNotEmpty())
    {
        analysisView.setVisible (true);
        reportButton.setToggleState (true, juce::dontSendNotification);
    }

    // A take counts as present when the tuner either has one or already offers a view of one; in
    // both cases the wizard does not open by itself. A negative phase means no wizard.
    const auto phase = wizardPhase (env ("KAVRO_ORVAN_WELCOME"), (bool)state.getProperty ("setup_done", false),
                                    tuner->hasTake() || tuner->view() != nullptr, voix.welcomePhase());
    if (phase >= 0)
    {
        welcomeView.setLanguage (french());
        welcomeView.setPhase (phase);
        welcomeView.setVisible (true);
    }
}

// The automation drawer's handle and the full-window lane editor it opens.
void OrvanPanel::addDrawer()
{
    drawerHandle.open = wantsDrawer();
    drawerHandle.onClick = [this]
    {
        // The property is written only when it differs. If the drawer was opened by the
        // environment variable while auto_drawer is false, the first click closes it and has
        // nothing to store.
        drawerHandle.open = !drawerHandle.open;
        auto& s = processor.tree()->state;
        if ((bool)s.getProperty ("auto_drawer", false) != drawerHandle.open)
            s.setProperty ("auto_drawer", drawerHandle.open, nullptr);
        if (onDrawerToggle) onDrawerToggle (drawerHandle.open);
        drawerHandle.repaint();
    };
    addAndMakeVisible (drawerHandle);
    drawerHandle.toFront (false);
    drawer.hereList.onOpen = [this] (int lane, double from, double to) { openLaneEditor (lane, from, to); };
    addChildComponent (laneEditor);
    addChildComponent (mixGuide);
    // Sets the final stacking order: the lane editor and the mix guide were added after the drawer
    // handle and lie above it, and the wizard goes above them all.
    welcomeView.toFront (false);
}

OrvanPanel::~OrvanPanel()
{
    // Timers stop first so that no tick reaches a panel whose parts are being taken down.
    anim.stopTimer();
    watch.stopTimer();
    // The bridge lets go of the tuner's hook only while it is still its own: a second editor
    // of the instance may have taken it over.
    hostSeek = nullptr;
    // Attachments unregister from their control and parameter when destroyed, so both must still
    // exist. Releasing them here makes that independent of the order in which the members are
    // declared.
    autoAttachment = nullptr;
    mixAttachment = nullptr;
    panAttachment = nullptr;
    outputAttachment = nullptr;
    inTrimAttachment = nullptr;
    listenAttachment = nullptr;
    takeToggleAttachment = nullptr;
    revFrontAttachment = nullptr;
    hostSeek = nullptr;
    moduleMixAttachment = nullptr;
}

// The newest key present decides and older ones are ignored; with none of them the result is page
// 3. Each branch applies just the shifts made since its key was in use, so a new numbering needs a
// new key and one more step in every older branch.
int OrvanPanel::storedPage (const juce::ValueTree& state)
{
    const auto has = [&state] (const char* key) { return state.hasProperty (key); };
    const auto read = [&state] (const char* key, int fallback) { return (int)state.getProperty (key, fallback); };
    // Each older numbering is brought forward step by step: two modules were added after page 13.
    const auto afterThirteen = [] (int p)
    {
        // Both steps apply or neither does, since the first one moves p further above 13: 13 stays
        // 13, and 14 becomes 16.
        if (p > 13) ++p;
        if (p > 13) ++p;
        return p;
    };
    int page = 3;
    if (has ("ui_page5"))
        page = read ("ui_page5", 3);
    else if (has ("ui_page4"))
    {
        page = read ("ui_page4", 3);
        if (page > 13) ++page;
    }
    else if (has ("ui_page3"))
        page = afterThirteen (read ("ui_page3", 3));
    else if (has ("ui_page2"))
    {
        page = read ("ui_page2", 3);
        // Example for this key: 7 stays 7, 8 becomes 9, and 13 becomes 14 here and then 16 in
        // afterThirteen.
        if (page > 7) ++page;
        page = afterThirteen (page);
    }
    else
    {
        page = read ("ui_page", 3);
        // In the oldest numbering two pages were inserted after 6 at once: 7 becomes 9, while 12
        // becomes 14 and then 16.
        if (page > 6) page += 2;
        page = afterThirteen (page);
    }
    if (const auto forced = env ("KAVRO_ORVAN_PAGE"); forced.isNotEmpty()) page = cInt (forced);
    // Guards the table lookups against a damaged state or an override out of range. An override
    // without digits reads as 0 and opens page 0.
    return std::clamp (page, 0, page::count - 1);
}

void OrvanPanel::migrateCharacterKeys (juce::ValueTree& state)
{
    // The marker makes this a one-time step; a second run would push the keys up by one again.
    if (state.hasProperty ("uchar_v2")) return;
    // 15 has to move before 14. In the opposite order the value of 14 would overwrite that of 15
    // and then be carried on to 16.
    for (int n : {15, 14})
    {
        const juce::Identifier from ("uchar_" + juce::String (n)), to ("uchar_" + juce::String (n + 1));
        if (state.hasProperty (from))
        {
            state.setProperty (to, state.getProperty (from), nullptr);
            state.removeProperty (from, nullptr);
        }
    }
    state.setProperty ("uchar_v2", true, nullptr);
}

// Returns the wizard's starting phase, 0 to 2, or -1 for no wizard. The switch outranks the stored
// facts: "-1" suppresses the wizard, and any other text opens it even after setup, with "5"
// clamped to 2. Without a switch it opens only if setup is not done and no take is around, at the
// phase where it was left.
int OrvanPanel::wizardPhase (const juce::String& welcomeSwitch, bool setupDone, bool takeAround, int resumePhase)
{
    if (welcomeSwitch == "-1") return -1;
    const auto needed = !setupDone && !takeAround;
    if (welcomeSwitch.isEmpty() && !needed) return -1;
    return welcomeSwitch.isNotEmpty() ? std::clamp (cInt (welcomeSwitch), 0, 2) : std::clamp (resumePhase, 0, 2);
}

void OrvanPanel::openLaneEditor (int lane, double startBeat, double endBeat)
{
    auto* rec = voix.autoRec();
    // The model gets its seek handler before the editor opens. The tempo is read when the seek
    // happens, so a tempo change while the editor is open is respected; rec must stay valid for as
    // long as the handler can be called.
    if (hostSeek != nullptr)
        laneEditor.model.onSeek = [this, rec] (double beat)
        {
            // Converts beats to samples: beat 8 at 120 bpm and 48000 Hz is 8 * 60 / 120 = 4
            // seconds, or 192000 samples. The lower limits of 20 bpm and 8000 Hz prevent a
            // division by zero and a zero rate before the host has reported real values.
            if (hostSeek != nullptr)
                hostSeek->requestSeek (beat * 60.0 / std::max (rec->bpm.load(), 20.0) * std::max (voix.currentSampleRate(), 8000.0));
        };
    else
        laneEditor.model.onSeek = nullptr;
    laneEditor.setBounds (getLocalBounds());
    laneEditor.openAt (lane, startBeat, endBeat);
}

bool OrvanPanel::wantsDrawer() const
{
    if (processor.tree() != nullptr && (bool)processor.tree()->state.getProperty ("auto_drawer", false)) return true;
    return env ("KAVRO_ORVAN_DRAWER").isNotEmpty();
}

// The one way to change pages, also used during construction. The order inside matters: the page
// is corrected for the role first, then stored, then the module is derived from it, and the later
// steps read both members.
void OrvanPanel::showPage (int p)
{
    const auto role = (int)voix.paramValue ("role");
    // Role 4 has its own version of this page. Exchanging the two here also corrects a stored page
    // or a link that was meant for the other role.
    if (p == page::space3dModule && role == 4)
        p = page::choir3d;
    else if (p == page::choir3d && role != 4)
        p = page::space3dModule;

    currentPage = p;
    auto& state = processor.tree()->state;
    // The key is written only if missing or different, so showing the same page again leaves the
    // state alone.
    if ((int)state.getProperty ("ui_page5", -1) != p || !state.hasProperty ("ui_page5"))
        state.setProperty ("ui_page5", p, nullptr);

    // The large take editor keeps the module of the page it was opened from, so that the title and
    // controls still match it on return.
    if (p != page::bigTake) currentModule = pageModule (p);
    hoverTab = -1;

    // The fade runs only when the change can be seen: not while the constructor restores the page,
    // and not behind the wizard.
    if (isShowing() && !welcomeView.isVisible())
    {
        pageSwitchStart = now();
        anim.startTimer (33);
    }

    const auto s = p < page::bigTake;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &chainRack, &listenBox, &reportButton, &simpleButton, &powerButton, &controls.pitchLabel})
        c->setVisible (s);
    prevCharButton.setVisible (s && p != page::choir3d);
    nextCharButton.setVisible (s && p != page::choir3d);

    switchTakeEditor (p);
    switchDirector (p);

    chainRack.selectedModule = currentModule;
    chainRack.repaint();
    // Pages 0 and 1 share one take view, which is switched to the module and tool of the page.
    // Other pages leave its last setting in place.
    if (p == 0)
    {
        takeView.setModule (0);
        takeView.setTool (2);
    }
    else if (p == 1)
    {
        takeView.setModule (1);
        takeView.setTool (0);
    }

    analysisView.setVisible (false);
    reportButton.setToggleState (false, juce::dontSendNotification);
    backButton.setVisible (isDetailPage (p));

    const auto mixShown = p < page::modules || p == page::choir3d;
    moduleMixKnob.setVisible (mixShown);
    // The knob is bound again only when the module really changes; returning from a detail page to
    // its own module finds the binding still right.
    if (mixShown && moduleMixBoundTo != currentModule) rebindMixKnob();

    // Must come after the mix knob's visibility is set, because the three title buttons copy it.
    placeTitleLayerButtons();
    layerButtons[3].setVisible (s);
    layerButtons[4].setVisible (s);

    // The frame shows the page's sections, lays out and repaints; the page fade is this panel's.
    setPage (p);
    pageSwitchTime = 0.0;

    // The essentials view covers the page, so it is raised again after the change, then its
    // switch, and the wizard last so that it stays on top.
    if (simpleView.isVisible())
    {
        simpleView.toFront (false);
        simpleButton.toFront (false);
    }
    if (welcomeView.isVisible()) welcomeView.toFront (false);
}

void OrvanPanel::switchTakeEditor (int p)
{
    auto& tv = takeView;
    const auto big = p == page::bigTake;
    if (!big)
    {
        // Leaving the large editor drops hover, pending drag offsets and selection, so that no
        // half-finished edit is left on notes no longer shown at that size. This also runs between
        // ordinary pages, where it simply clears again.
        tv.hoveredNote = -1;
        tv.dragOffset[0] = tv.dragOffset[1] = 0.0;
        tv.clearSelection();
    }
    // The view's own switch places the page (on the singing when the play head is in silence).
    tv.setBigEditor (big);
    // The suite look's listen and enlarge buttons.
    tv.playButton.setVisible (suiteLook.load() && big);
    tv.enlargeButton.setVisible (suiteLook.load() && !big);
}

void OrvanPanel::switchDirector (int p) { directorView.setOpen (p == page::director); }

void OrvanPanel::rebindMixKnob()
{
    auto& tree = *processor.tree();
    const auto* id = moduleMixKey (currentModule);
    // The old attachment must go before the new one is made. Otherwise it would still be listening
    // while the knob takes the new parameter's value, and would write that value into the previous
    // module's parameter.
    moduleMixAttachment = nullptr;
    moduleMixAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, moduleMixKnob);
    moduleMixKnob.getProperties().set ("param", id);
    // The alt modifier gives a second way to the default: besides a double-click, a single click
    // with alt held resets the knob.
    if (auto* param = tree.getParameter (id))
        moduleMixKnob.setDoubleClickReturnValue (
            true, param->convertFrom0to1 (std::clamp (param->getDefaultValue(), 0.0f, 1.0f)),
            juce::ModifierKeys::altModifier);
    moduleMixKnob.setTooltip (french()
                                  ? juce::String::fromUTF8 ("MIX de ce module : la part de son traité (ou son niveau). "
                                                            "Double-clic = valeur d'origine.")
                                  : juce::String ("MIX of this module: how much processed sound (or its level). "
                                                  "Double-click = default."));
    moduleMixBoundTo = currentModule;
}

void OrvanPanel::placeTitleLayerButtons()
{
    // The first two title buttons share this layer number, while the third has its own table
    // below. For module 11, for example, the first two get layer 4 and the third gets 8; a module
    // missing from a table falls back to 0.
    const auto m = currentModule;
    const auto lead = [m]
    {
        switch (m)
        {
        case 6:
            return 3;
        case 9:
            return 2;
        case 10:
            return 1;
        case 11:
            return 4;
        case 13:
            return 5;
        default:
            return 0;
        }
    }();
    const auto handle = [m, this]
    {
        switch (m)
        {
        case 4:
            return 7;
        case 6:
            return 3;
        case 9:
            return 2;
        case 10:
            return 1;
        case 11:
            return 8;
        case 12:
            return 6;
        case 13:
            return 9;
        case 16:
            return currentPage == page::choir3d ? 10 : 0;
        default:
            return 0;
        }
    }();
    layerButtons[0].setLayer (lead);
    layerButtons[1].setLayer (lead);
    layerButtons[2].setLayer (handle);
    for (int i = 0; i < 3; ++i)
        layerButtons[i].setVisible (moduleMixKnob.isVisible());
    // The key keeps picks apart by module, and by page where two pages share one: module 16 gives
    // "m16" on its own page and "m16s" on the choir page.
    layerButtons[2].setPickKey ("m" + juce::String (m) + (currentPage == page::choir3d ? "s" : ""), m == 5 ? 15 : -1);
    layoutTitleButtons();
}

juce::String OrvanPanel::pageTitle() const
{
    const auto f = french();
    if (currentPage == page::choir3d) return upperFr (kChoir3dTitle.text (f));
    // The clamp keeps the lookup inside the module table. A detail page adds its own title behind
    // the module's, found by its distance from page::firstDetail; the choir page has a title of
    // its own and returns earlier.
    auto text = upperFr (kModules[(size_t)std::clamp (currentModule, 0, page::modules - 1)].name.text (f));
    if (isDetailPage (currentPage))
        text << juce::String::fromUTF8 ("  ›  ")
             << upperFr (kDetailPages[(size_t)(currentPage - page::firstDetail)].title.text (f));
    return text;
}

void OrvanPanel::layoutTitleButtons()
{
    const auto f = french();
    const auto text = currentPage == page::choir3d
                          ? upperFr (kChoir3dTitle.text (f))
                          : upperFr (kModules[(size_t)std::clamp (currentModule, 0, page::modules - 1)].name.text (f));
    const auto width = spacedTextWidth (Fonts::bold (21.0f), text, 2.6f);
    // The buttons follow the title's width but stop 130 pixels before the mix knob. A title 200
    // wide asks for x = 512; with the knob at 600 the limit of 470 wins, and the third button ends
    // at 552, clear of the knob.
    const auto x = std::min (moduleMixKnob.getX() - 130, (int)std::lround (width) + 312);
    layerButtons[0].setBounds (x, 155, 24, 24);
    layerButtons[1].setBounds (x + 28, 155, 24, 24);
    layerButtons[2].setBounds (x + 58, 150, 24, 34);
}

void OrvanPanel::setSimpleView (bool show)
{
    auto& state = processor.tree()->state;
    // Since a missing key reads as false, the comparison alone would not store a first choice of
    // false; the second test does.
    if ((bool)state.getProperty ("ui_simple", false) != show || !state.hasProperty ("ui_simple"))
        state.setProperty ("ui_simple", show, nullptr);
    simpleView.setVisible (show);
    simpleButton.setToggleState (show, juce::dontSendNotification);
    if (show) simpleView.toFront (false);
    // The Simple switch stays reachable over the essentials view: it is the way back too.
    simpleButton.toFront (false);
    welcomeView.toFront (false);
    repaint();
}

juce::Rectangle<int> OrvanPanel::sectionBox (int section) const
{
    // An index out of range yields an empty rectangle, which contains no point, so callers such as
    // tabAt need no check of their own.
    if (section < 0 || section >= (int)sectionWidgets.size()) return {};
    return sectionWidgets[(size_t)section].bounds;
}

// Gives a position in expandButtons, neither a section nor a page number, or -1 for none. The
// whole section box counts, not just its small button, and an open analysis card blocks the boxes
// beneath it.
int OrvanPanel::tabAt (juce::Point<int> pt) const
{
    if (analysisView.isVisible()) return -1;
    for (size_t i = 0; i < expandButtons.size(); ++i)
        if (sectionBox (expandButtons[i].section).contains (pt)) return (int)i;
    return -1;
}

void OrvanPanel::mouseMove (const juce::MouseEvent& e)
{
    Panel::mouseMove (e); // the logo's hover and glow
    const auto R = prevCharButton.getRight();
    const auto tab = tabAt (e.getPosition());
    // The character field is a painted area, not a component: 190 pixels wide, starting 6 to the
    // right of the previous-character button. mouseUp tests the same area, so both must change
    // together.
    const auto overField = currentPage < page::bigTake && currentPage != page::choir3d && e.x >= R + 6 &&
                           e.x < R + 196 && e.y >= 149 && e.y <= 184;
    // Repaints only when the hover state changes, not on each mouse movement.
    if (tab != hoverTab || overField != charFieldHover)
    {
        hoverTab = tab;
        charFieldHover = overField;
        repaint();
    }
    setMouseCursor (tab >= 0 || overField ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (logoHover && logoHoverStart < hoverStart) logoHoverStart = hoverStart;
}

void OrvanPanel::mouseExit (const juce::MouseEvent& e)
{
    Panel::mouseExit (e);
    if (hoverTab >= 0 || charFieldHover)
    {
        hoverTab = -1;
        charFieldHover = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void OrvanPanel::mouseUp (const juce::MouseEvent& e)
{
    // A release after a drag is not a click, so it opens neither a menu nor a page.
    if (e.mouseWasDraggedSinceMouseDown()) return;
    const auto R = prevCharButton.getRight();
    // The character field opens the character menu; its mark, while shown, saves a user character.
    if (currentPage < page::bigTake && currentPage != page::choir3d && e.x >= R + 6 && e.x < R + 196 && e.y >= 149 &&
        e.y < 185)
    {
        // The mark lies within the field and counts only while the character is modified; at other
        // times a click there opens the menu like the rest of the field.
        if (modifiedMarkArea().contains (e.getPosition()) && isCharacterModified())
            askSaveChar (currentModule);
        else
            showCharMenu();
        // Ends here so that a click in the field cannot also open a section whose box reaches
        // under it.
        return;
    }
    if (const auto tab = tabAt (e.getPosition()); tab >= 0) showPage (expandButtons[(size_t)tab].page);
}

// Counts from 0, unlike the box's ids: item 3 is the entry with id 4. Numbers out of range give
// the first or last text.
juce::String OrvanPanel::listenItemText (int item, bool f)
{
    return kListenItems[std::clamp (item, 0, 9)].text (f);
}

// There is a single notice slot: a new text replaces the one showing and restarts its time. The
// timer is started here because it may be idle.
void OrvanPanel::showPill (const juce::String& text)
{
    noticeText = text;
    noticeTime = now();
    anim.startTimer (33);
    repaint();
}

bool OrvanPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable file is enough to accept the drag; others in the same drag do not prevent it.
    return firstWith (files, juce::String (audioExtensions) + ";" + midiExtensions).isNotEmpty();
}

void OrvanPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void OrvanPanel::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void OrvanPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag inside the panel, so the highlight is cleared here rather than left to
    // fileDragExit.
    dropHover = false;
    if (const auto midi = firstWith (files, midiExtensions); midi.isNotEmpty())
    {
        // A MIDI file in the drop wins over any audio file in it; a refused one changes nothing.
        const auto file = juce::File::isAbsolutePath (midi) ? juce::File (midi) : juce::File();
        juce::String answer;
        // The answer can carry text on success as well as on refusal, so it is shown in either
        // case, while the page changes only on success. A path that is not absolute is passed as
        // an empty File, leaving the processor to answer for it.
        if (voix.dropChoirMidi (file, &answer, french())) showPage (page::choirModule);
        if (answer.isNotEmpty()) showNotice (answer);
    }
    else if (const auto audio = firstWith (files, audioExtensions); audio.isNotEmpty())
    {
        // The tuner's worker reads the file and reports on it, as for a file chosen in the take editor.
        if (auto* tuner = voix.takeTuner()) tuner->requestFileLoad (audio);
    }
    repaint();
}
