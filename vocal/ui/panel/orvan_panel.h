#pragma once

#include "foundation/host_seek.h"
#include "foundation/seek_hook.h"
#include "ui/snap_slider.h"
#include "vocal/ui/frame/panel.h"
#include "vocal/ui/analysis/analysis_view.h"
#include "vocal/ui/welcome/welcome_view.h"
#include "vocal/ui/panel/chain_rack.h"
#include "vocal/ui/automation/auto_drawer.h"
#include "vocal/ui/automation/lane_editor.h"
#include "vocal/ui/panel/characters/character_book.h"
#include "vocal/ui/panel/drawer_handle.h"
#include "vocal/ui/panel/layers/layer_button.h"
#include "vocal/ui/panel/controls/pill_slider.h"
#include "vocal/ui/panel/characters/profile_strip.h"
#include "vocal/ui/panel/layers/sil_button.h"
#include "vocal/ui/panel/controls/simple_view.h"
#include "vocal/ui/panel/controls/vu_meter.h"
#include "vocal/ui/take_view/scale_board.h"
#include "vocal/ui/take_view/take_view.h"
#include "vocal/ui/views/choir/choir_stage_view.h"
#include "vocal/ui/views/choir/choir_view.h"
#include "vocal/ui/views/director/director_view.h"
#include "vocal/ui/views/eq/eq_view.h"
#include "vocal/ui/views/eq/param_eq_view.h"
#include "vocal/ui/views/fx/fx_view.h"
#include "vocal/ui/views/mix_guide/mix_guide.h"
#include "vocal/ui/views/space3d/space3d_view.h"

#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

// Tavine's editor content: the frame around 28 pages (a main page per module, detail pages, the
// big take editor and the full-page director), the module strip in the left column, the content
// plate with the page's section cards and views, and the fixed controls around them. Owns every
// page view. Files dragged onto it are taken: a MIDI file drives the choir and shows the Choir
// page, an audio file becomes the take. Message thread only.
class OrvanPanel : public trobe::ui::Panel, public juce::FileDragAndDropTarget
{
public:
    // The size arguments are not read: the panel is always laid out at 1000 x 780 design units.
    OrvanPanel (trobe::ProcessorBase& processor, int width, int height);
    ~OrvanPanel() override;

    // ---- pages (0..27) ----
    void showPage (int page);
    // Opens the automation lane editor over the whole panel on an AutoRec lane (-1 none).
    void openLaneEditor (int lane, double startBeat, double endBeat);
    // The page stored in the state ("ui_page5", older keys brought forward), overridden by
    // KAVRO_ORVAN_PAGE, clamped to 0..27.
    static int storedPage (const juce::ValueTree& state);
    // Moves the user character keys of modules 14 and 15 up by one, once ("uchar_v2").
    static void migrateCharacterKeys (juce::ValueTree& state);
    // Whether the first-run wizard opens, and at which phase (-1: stays hidden).
    static int wizardPhase (const juce::String& welcomeSwitch, bool setupDone, bool takeAround, int resumePhase);
    bool wantsDrawer() const;
    void setSimpleView (bool show);
    int tabAt (juce::Point<int> p) const;
    void layoutTitleButtons();
    juce::String pageTitle() const;

    // ---- areas (design units) ----
    juce::Rectangle<int> contentArea() const { return {230, 138, getWidth() - 254, getHeight() - 230}; }
    juce::Rectangle<int> leftColumn() const { return {24, 138, 190, getHeight() - 230}; }
    juce::Rectangle<int> bigPageArea() const;
    juce::Rectangle<int> charFieldArea() const { return {prevCharButton.getRight() + 6, 149, 190, 36}; }
    static juce::Rectangle<int> logoArea() { return {22, 55, 230, 62}; }
    juce::Rectangle<int> modifiedMarkArea() const { return {prevCharButton.getRight() + 11, 156, 22, 22}; }
    // The laid-out box of a section of the current page; empty for other pages and bad indices.
    juce::Rectangle<int> sectionBox (int section) const;
    void placeInSection (juce::Component& c, int section, int mx, int my);

    void resized() override;
    void paintHeader (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Dropped files, compared without regard to case.
    static constexpr const char* audioExtensions = "wav;aif;aiff;flac;mp3;ogg";
    static constexpr const char* midiExtensions = "mid;midi";
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    // Takes one file: the first MIDI file in the list, else the first audio file. Where it was
    // dropped plays no part.
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The short notice pill over the content (2.6 s).
    void showPill (const juce::String& text);
    // Rewrites every caption and tooltip the panel owns in the interface language.
    void refreshTexts();
    // The status poll (the Watch timer's work, every 250 ms; tests call it directly).
    void watchTick();
    // The veil over the take view on the tuning page: without the analysed take, or for a choir.
    void updateTakeVeil();
    // The wizard is done: remembered, hidden, and the take present counts as seen.
    void finishWelcome();

    // ---- characters ----
    void applyCharacter (int module, int index);
    int currentCharacter (int module, bool* modified = nullptr) const;
    int matchingCharacter (int module) const { return characters.matching (module); }
    void stepCharacter (int delta);
    // The quick profiles of the detail pages' strips (lists 0..4).
    void applyQuickProfile (int list, int index);
    int currentQuickProfile (int list) const;
    bool isCharacterModified() { return characters.isModified (currentModule); }
    void showCharMenu();
    void onCharMenuResult (const trobe::ui::CharacterBook::MenuContext& context, int result);
    void askSaveChar (int module);
    // The name dialog's answer (1 Save, 0 Cancel) with the typed name.
    void onSaveCharResult (int module, int result, const juce::String& typedName);

    // ---- role ----
    void showRoleMenu();
    void onRoleMenuResult (int id);
    void setRole (int role);
    void updateRoleLabel();

    // Marks the sliders whose drags never snap ("free") by their parameter, over the whole tree.
    static void markFreeSliders (juce::Component& root);
    // The in-trim pill's text: "auto  " while automatic, then the signed level in dB.
    static juce::String inTrimText (bool automatic, float db);
    // The take stamp the poll last handled for the processor's automatic EQ (message thread).
    static double& eqHandledStamp (const VoixProcessor& processor);
    // The listen box's item text (0..9, the "solo" choices).
    static juce::String listenItemText (int item, bool french);
    // One step of the animations (the Anim timer's work; tests call it directly).
    void animTick();

    // Dims the take editor while it cannot be used (the poll decides the text).
    class TakeVeil : public juce::Component
    {
    public:
        TakeVeil() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;
        juce::String text;
    };

    // The status poll, every 250 ms from construction to destruction.
    class Watch : public juce::Timer
    {
    public:
        explicit Watch (OrvanPanel& p) : panel (p) { startTimer (250); }
        ~Watch() override { stopTimer(); }
        void timerCallback() override { panel.watchTick(); }
        OrvanPanel& panel;
    };

    // The animation timer: runs only while something moves.
    class Anim : public juce::Timer
    {
    public:
        explicit Anim (OrvanPanel& p) : panel (p) {}
        ~Anim() override { stopTimer(); }
        void timerCallback() override { panel.animTick(); }
        OrvanPanel& panel;
    };

    struct ExpandLink
    {
        int section, page;
        std::unique_ptr<juce::TextButton> button;
    };

    // ---- members, in construction order (torn down in reverse) ----
    double pageSwitchStart = 0.0, noticeTime = -1.0;
    bool dropHover = false, takeReady = false;
    double lastTakeStamp = 0.0;
    juce::String noticeText;
    bool charFieldHover = false;

    trobe::ui::SnapSlider moduleMixKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> moduleMixAttachment;
    int moduleMixBoundTo = -1;

    VoixProcessor& voix;
    trobe::ui::CharacterBook characters{voix};
    trobe::ui::ChainRack chainRack;
    trobe::ui::TakeView takeView;
    trobe::ui::ScaleBoard scaleBoard;
    EqView eqView;
    VuMeter vuMeter;
    FxView reverbView, delayView;
    ChoirView choirView;
    DirectorView directorView;
    // The FL Studio bridge: turns the take editor's seek requests into host moves.
    std::unique_ptr<trobe::HostSeek> hostSeek;
    std::vector<std::unique_ptr<ProfileStrip>> profileStrips;
    ParamEqView paramEqView;
    // The automation drawer shown right of the panel (290 x 780 design pixels); the editor
    // makes it its side component.
    AutoDrawer drawer{voix};
    DrawerHandle drawerHandle{recorderOf (voix)};
    std::function<void (bool)> onDrawerToggle;
    Space3DView space3DView;
    ChoirStageView choirStageView;
    juce::TextButton roleButton, mixButton;
    double logoHoverStart = 0.0;
    juce::ToggleButton revFrontToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> revFrontAttachment;
    juce::ToggleButton takeToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> takeToggleAttachment;
    TakeVeil takeVeil;
    AnalysisView analysisView;
    SimpleView simpleView;
    juce::TextButton simpleButton;
    WelcomeView welcomeView;
    juce::ComboBox listenBox;
    std::vector<std::unique_ptr<SilButton>> silButtons;
    LayerButton layerButtons[5];
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> listenAttachment;
    juce::TextButton powerButton, prevCharButton, nextCharButton, reportButton, backButton;
    std::vector<ExpandLink> expandButtons;
    trobe::ui::PillSlider inTrimPill, outputPill, panPill, mixPill;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inTrimAttachment, outputAttachment,
        panAttachment, mixAttachment;
    juce::TextButton autoButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoAttachment;

    juce::Rectangle<int> voiceBoxArea;
    int currentModule = 3, currentPage = 3, hoverTab = -1, returnPage = 1;
    bool pageFadePending = false;
    int roleLabelKey = -1;
    float lastVoicePitch = 0.0f;
    bool appliedLanguage = false;
    // MIX AUTO: the button's last caption key, its guide, and the popup's actions.
    juce::String mixButtonKey;
    MixGuide mixGuide;
    void mixClick();
    void onMixMenuResult (int id);
    void updateMixButton();
    void openMixGuide();
    // The full-window automation editor, hidden until the drawer's list opens it.
    kavro::autodraw::LaneEditor laneEditor{*recorderOf (voix)};
    Watch watch{*this};
    Anim anim{*this};

private:
    // The constructor's steps, in the order the children stack.
    void addModuleMixKnob();
    void addPageViews();
    void addPlateControls();
    void addProfileStrips();
    void addListenControls();
    void addLayerButtons();
    void addTitleButtons();
    void addSimpleAndWelcomeViews();
    void addBottomPills();
    void setUpFrame();
    void restorePageAndWizard();
    void addDrawer();
    void rebindMixKnob();
    void switchTakeEditor (int page);
    void switchDirector (int page);
    void placeTitleLayerButtons();
    // resized()'s steps, in order: later steps read the bounds earlier ones set.
    void layoutLeftColumn();
    void layoutHeaderRow();
    void layoutOverlays();
    void layoutBottomRow();
    void layoutExpandButtons();
    void layoutTakeView();
    void layoutSilences();
    void layoutModuleViews();
    void layoutKeyStripFields();
    void layoutReverbCards();
    void layoutTakeToggle();
    void paintPageBody (juce::Graphics& g);
    void paintCharacterField (juce::Graphics& g);
    void paintNotice (juce::Graphics& g, double now);
    void paintDropHint (juce::Graphics& g);
};
