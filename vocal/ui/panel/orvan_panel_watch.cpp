// The panel's status poll, its text refresh, and the character and role actions the fixed
// controls and the page views call.
#include "vocal/ui/panel/mix_auto_menu.h"
#include "vocal/ui/panel/orvan_panel.h"
#include "vocal/ui/panel/characters/quick_profiles.h"

#include "foundation/user_presets.h"
#include "foundation/voice_profile.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/panel_sections.h"
#include "vocal/ui/panel/role_menu.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace trobe::ui;

namespace
{
const trobe::Txt kNoteNames[12]{{"C", "Do"},   {"C#", "Do#"},  {"D", "Ré"},   {"D#", "Ré#"}, {"E", "Mi"},   {"F", "Fa"},
                                {"F#", "Fa#"}, {"G", "Sol"}, {"G#", "Sol#"}, {"A", "La"},   {"A#", "La#"}, {"B", "Si"}};

juce::String tr (bool french, const char* en, const char* fr)
{
    return trobe::Txt{en, fr}.text (french);
}

void setCaption (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() != text) b.setButtonText (text);
}
} // namespace

double& OrvanPanel::eqHandledStamp (const VoixProcessor& processor)
{
    // Outlives the editor, so that reopening it does not fit the same take again. Stamps are
    // unique per take, so an entry left by a processor that is gone never matches a new take.
    static std::map<const VoixProcessor*, double> handled;
    return handled[&processor];
}

juce::String OrvanPanel::inTrimText (bool automatic, float db)
{
    juce::String text;
    if (automatic) text << "auto  ";
    if (db >= 0.0f) text << "+";
    return text + juce::String (db, 1) + " dB";
}

void OrvanPanel::markFreeSliders (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            const auto id = slider->getProperties().getWithDefault ("param", juce::String()).toString();
            const auto free = (id.startsWith ("rev_l") && id.length() == 6) || id == "mix" || id.endsWith ("_mix") ||
                              id.startsWith ("vb_") || id == "tune" || id == "speed" || id == "rev_clear" ||
                              id == "ds_cons" || id.startsWith ("pre_") || id == "sat" || id == "vibe" || id == "air";
            if (free) slider->getProperties().set ("free", true);
        }
        markFreeSliders (*child);
    }
}

// ---- characters ----

void OrvanPanel::applyCharacter (int module, int index)
{
    characters.apply (module, index);
    repaint();
}

int OrvanPanel::currentCharacter (int module, bool* modified) const
{
    return characters.current (module, modified);
}

void OrvanPanel::stepCharacter (int delta)
{
    characters.step (currentModule, delta);
    repaint();
}

void OrvanPanel::applyQuickProfile (int list, int index)
{
    trobe::ui::applyQuickProfile (*processor.tree(), list, index);
    repaint();
}

int OrvanPanel::currentQuickProfile (int list) const
{
    return trobe::ui::currentQuickProfile (*processor.tree(), list);
}

void OrvanPanel::showCharMenu()
{
    // Menus and dialogs need the panel on screen (a window to stand by).
    if (currentPage >= page::bigTake || !isShowing()) return;
    CharacterBook::MenuContext context;
    auto menu = characters.buildMenu (currentModule, french(), context);
    juce::Component::SafePointer<OrvanPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea (localAreaToGlobal (charFieldArea()))
                            .withMinimumWidth (190),
                        [safe, context] (int result)
                        {
                            if (auto* panel = safe.getComponent()) panel->onCharMenuResult (context, result);
                        });
}

void OrvanPanel::onCharMenuResult (const CharacterBook::MenuContext& context, int result)
{
    if (result == CharacterBook::saveItem)
    {
        askSaveChar (context.module);
        repaint();
        return;
    }
    if (characters.menuResult (context, result)) repaint();
}

void OrvanPanel::askSaveChar (int module)
{
    if (!isShowing()) return;
    const auto f = french();
    auto* window = new juce::AlertWindow (tr (f, "Save my settings", "Enregistrer mes réglages"),
                                          tr (f,
                                              "This module's settings will be kept under this name. You will find them "
                                              "in the module's list, in all your projects.",
                                              "Les réglages de ce module seront gardés sous ce nom. Tu les retrouveras "
                                              "dans la liste du module, dans tous tes projets."),
                                          juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&getLookAndFeel());
    window->addTextEditor ("name", characters.currentUser (module), tr (f, "Name", "Nom"));
    window->addButton (tr (f, "Save", "Enregistrer"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr (f, "Cancel", "Annuler"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<OrvanPanel> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, dialog, module] (int result)
                                 {
                                     const auto name =
                                         dialog != nullptr ? dialog->getTextEditorContents ("name") : juce::String();
                                     if (auto* panel = safe.getComponent())
                                         panel->onSaveCharResult (module, result, name);
                                 }),
                             true);
}

void OrvanPanel::onSaveCharResult (int module, int result, const juce::String& typedName)
{
    if (result != 1 || trobe::UserPresets::legalName (typedName).isEmpty()) return;
    characters.saveUser (module, typedName);
    repaint();
}

// ---- role ----

void OrvanPanel::showRoleMenu()
{
    if (!isShowing()) return;
    juce::Component::SafePointer<OrvanPanel> safe (this);
    roles::buildMenu (voix, french())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&roleButton).withMinimumWidth (240),
                        [safe] (int id)
                        {
                            if (auto* panel = safe.getComponent()) panel->onRoleMenuResult (id);
                        });
}

void OrvanPanel::onRoleMenuResult (int id)
{
    if (id >= 1 && id <= 5)
        setRole (id - 1);
    else
        roles::applyOption (voix, id);
}

void OrvanPanel::setRole (int role)
{
    roles::setRole (voix, role);
    updateRoleLabel();
    repaint();
}

void OrvanPanel::updateRoleLabel()
{
    const auto f = french();
    const auto key = roles::labelKey (voix, f);
    if (key == roleLabelKey) return;
    roleLabelKey = key;
    setCaption (roleButton, roles::caption ((key % 100) / 10, f));
    roleButton.setToggleState (roles::linkState (voix) == 2, juce::dontSendNotification);
    roleButton.setTooltip (roles::tooltip (f));
}

// ---- poll and texts ----

void OrvanPanel::updateTakeVeil()
{
    const auto role = (int)voix.paramValue ("role");
    const auto show = currentPage == 1 && (voix.paramValue ("take_on") < 0.5f || role == 4) && takeView.isVisible();
    const auto f = french();
    // The notice covers the view's REC, which the status bar may ask for: it says where REC is.
    const auto text =
        role == 4 ? tr (f,
                        "Choir role: TUNE leaves a recorded choir untouched (several voices at once).\n"
                        "A single voice? Pick the Lead role, at the top next to Sidechain.\n",
                        "Rôle Chœur : TUNE ne touche pas un chœur enregistré (plusieurs voix à la fois).\n"
                        "Une seule voix ? Choisis le rôle Lead, en haut à côté de Sidechain.\n") +
                        tr (f, "The choir's take is recorded on the ", "La prise du chœur s'enregistre sur la page ") +
                        trobe::ui::kModules[0].name.text (f) + tr (f, " page (REC).", " (REC).")
                  : juce::String();
    if (text != takeVeil.text)
    {
        takeVeil.text = text;
        takeVeil.repaint();
    }
    if (show) takeVeil.setBounds (takeView.getBounds());
    // A notice says the view is not for this role: the view under it takes no clicks.
    takeVeil.setInterceptsMouseClicks (text.isNotEmpty(), false);
    takeView.setVeiled (show && text.isNotEmpty());
    if (show != takeVeil.isVisible())
    {
        takeVeil.setVisible (show);
        if (show) takeVeil.toFront (false);
    }
}

void OrvanPanel::finishWelcome()
{
    auto& state = processor.tree()->state;
    state.setProperty ("setup_done", true, nullptr);
    welcomeView.disarmUnusedRec();
    welcomeView.setVisible (false);
    if (welcomeView.getAlpha() != 1.0f) welcomeView.setAlpha (1.0f);
    if (auto* tuner = voix.takeTuner())
    {
        takeReady = tuner->renderReady.load();
        lastTakeStamp = tuner->takeStamp.load();
    }
    showPage (3);
}

void OrvanPanel::refreshTexts()
{
    const auto f = french();
    appliedLanguage = f;
    drawer.setLanguage (f);
    drawerHandle.setTooltip (tr (f, "Automation: open / close the right-hand drawer.",
                                 "Automation : ouvrir / fermer le volet de droite."));
    takeView.setLanguage (f);
    scaleBoard.setLanguage (f);
    eqView.french = f;
    eqView.repaint();
    chainRack.french = f;
    chainRack.repaint();
    setCaption (simpleButton, "Simple");
    simpleButton.setTooltip (tr (f,
                                 "Simple view: the 4 essential controls (pitch, presence, reverb, echo) on a single panel. "
                                 "Click again to go back to the full chain.",
                                 "Vue simple : les 4 réglages essentiels (justesse, présence, réverbe, écho) sur une seule "
                                 "façade. Reclique pour revenir à toute la chaîne."));
    analysisView.french = f;
    analysisView.refresh();
    welcomeView.setLanguage (f);
    reverbView.setLanguage (f);
    delayView.setLanguage (f);
    listenBox.setTooltip (tr (f, "Listen: the whole chain or a single layer.", "Écoute : toute la chaîne ou une seule couche."));
    for (int i = 0; i < 10; ++i)
        listenBox.changeItemText (i + 1, listenItemText (i, f));
    layoutTitleButtons();
    choirView.setLanguage (f);
    choirStageView.setLanguage (f);
    directorView.setLanguage (f);
    space3DView.setLanguage (f);
    setCaption (revFrontToggle, tr (f, "UP FRONT", "EN AVANT"));
    revFrontToggle.setTooltip (tr (f,
                                   "Layers up front: they don't step back while you sing, keep their low end and come out "
                                   "louder - they take up room in the mix. Off: discreet behind the voice.",
                                   "Couches en avant : elles ne s'effacent pas quand tu chantes, gardent leur grave et "
                                   "sortent plus fort — elles prennent de la place dans le mix. Éteint : discrètes "
                                   "derrière la voix."));
    setCaption (takeToggle, tr (f, "ANALYSED TAKE", "PRISE ANALYSÉE"));
    takeToggle.setTooltip (tr (f,
                               "On: each note of your take is centred once your voice is analysed - the most natural, and "
                               "you can edit the notes. Off: live autotune with Amount, Retune Speed and Scale, right away, "
                               "without waiting for the analysis.",
                               "Allumé : chaque note de ta prise est recentrée une fois la voix analysée — le plus naturel, "
                               "et tu peux retoucher les notes. Éteint : autotune en direct avec Intensité, Vitesse et "
                               "Gamme, tout de suite, sans attendre l'analyse."));
    paramEqView.setLanguage (f);
    for (auto& b : layerButtons)
        b.setLanguage (f);
    for (auto& b : silButtons)
        b->setLanguage (f);
    for (auto& s : profileStrips)
        s->setLanguage (f);
    simpleView.setLanguage (f);
    vuMeter.setLanguage (f);
    // The box shows the chosen item's text as it was when chosen: show it again in the new language.
    listenBox.setSelectedId (std::clamp ((int)voix.paramValue ("solo"), 0, 9) + 1, juce::dontSendNotification);
    powerButton.setTooltip (tr (f, "Turns this module on / off.", "Allume / éteint ce module."));
    prevCharButton.setTooltip (tr (f, "Previous character: a whole setting for this module.",
                                   "Caractère précédent : un réglage d'ensemble pour ce module."));
    nextCharButton.setTooltip (
        tr (f, "Next character: a whole setting for this module.", "Caractère suivant : un réglage d'ensemble pour ce module."));
    setCaption (backButton, tr (f, "Back", "Retour"));
    backButton.setTooltip (tr (f, "Back to the module's simple view.", "Revenir à la vue simple du module."));
    for (auto& e : expandButtons)
        e.button->setTooltip (tr (f, "Open all the settings of this window (you can also click inside the window).",
                                  "Ouvrir tous les réglages de cette fenêtre (tu peux aussi cliquer dans la fenêtre)."));
    setCaption (reportButton, {});
    reportButton.setTooltip (tr (f, "Analysis: what Tavine found in your take, in plain words.",
                                 "Analyse : ce que Tavine a trouvé dans ta prise, en phrases simples."));
    inTrimPill.label = tr (f, "Input", "Entrée");
    inTrimPill.setTooltip (tr (f, "Input level, before the whole chain. Drag to add or remove up to 12 dB (double-click = 0).",
                               "Niveau d'entrée, avant toute la chaîne. Glisse pour ajouter ou enlever jusqu'à 12 dB "
                               "(double-clic = 0)."));
    autoButton.setTooltip (tr (f,
                               "AUTO: your voice is brought by itself to the level the chain is set for. Recorded hot or "
                               "quiet, the compressors work the same, without saturating.",
                               "AUTO : ta voix est ramenée toute seule au niveau pour lequel la chaîne est réglée. Fort ou "
                               "faible à l'enregistrement, les compresseurs travaillent pareil, sans saturer."));
    outputPill.label = tr (f, "Output", "Sortie");
    mixPill.label = "Mix";
    panPill.label = "Pan";
    panPill.setTooltip (tr (f,
                            "Places the voice left or right. Reverb, echo and space stay wide around it (drag · "
                            "double-click = centre · click the value to type \"L 50\").",
                            "Place la voix à gauche ou à droite. La réverbe, l'écho et l'espace restent larges autour "
                            "(glisse · double-clic = centre · clic sur la valeur pour taper « L 50 »)."));
    outputPill.setTooltip (tr (f, "Output level (drag · double-click = 0 dB).", "Volume de sortie (glisse · double-clic = 0 dB)."));
    mixPill.setTooltip (tr (f, "Original / processed balance (drag · double-click = 100 %).",
                            "Dosage original / traité (glisse · double-clic = 100 %)."));
    mixButtonKey.clear();
    updateMixButton();
    roleLabelKey = -1;
    updateRoleLabel();
    if (moduleMixBoundTo >= 0) rebindMixKnob();
    repaint();
}

void OrvanPanel::watchTick()
{
    auto* tuner = voix.takeTuner();
    const auto f = french();
    // 1. Language.
    if (f != appliedLanguage) refreshTexts();
    // 2-4. The title row follows changes made elsewhere; the essentials view; the veil.
    repaint (230, 138, getWidth() - 254, 60);
    if (simpleView.isVisible()) simpleView.repaint();
    updateTakeVeil();
    // 5. The take view's bar grid follows the host tempo. (The bypass overlay is the frame's tick.)
    takeView.tempo = processor.transport.publishedTempo.load();

    if (tuner != nullptr)
    {
        const auto t = now();
        const auto wizard = welcomeView.isVisible();
        // 7. A finished analysis, once per take.
        if (tuner->renderReady.load() && tuner->status.load() == 4)
        {
            const auto stamp = tuner->takeStamp.load();
            if (stamp != lastTakeStamp)
            {
                lastTakeStamp = stamp;
                if (!wizard)
                {
                    auto text = tr (f, "Analysis complete", "Analyse terminée");
                    if (const auto view = tuner->view())
                    {
                        text << juce::String::fromUTF8 ("  ·  ")
                             << kNoteNames[(size_t)std::clamp (view->key, 0, 11)].text (f);
                        if (view->scaleMode == 0) text << tr (f, " major", " majeur");
                        if (view->scaleMode == 1) text << tr (f, " minor", " mineur");
                    }
                    noticeText = text;
                    noticeTime = t;
                    anim.startTimer (33);
                }
            }
            takeReady = true;
        }
        else
            takeReady = false;

        // 8. The automatic EQ hears each new take once, and again when its targets move.
        const auto s = tuner->takeStamp.load();
        if (tuner->status.load() == 4 && tuner->renderReady.load() && voix.eqTargetChanged (s) &&
            (s != eqHandledStamp (voix) || voix.isAutoEq()))
        {
            const auto oldHandled = eqHandledStamp (voix);
            eqHandledStamp (voix) = s;
            // Points the user set by hand are left alone.
            if (voix.isAutoEq())
            {
                if (voix.learnEqFromTake())
                {
                    voix.applyAutoEq();
                    if (s != oldHandled && !wizard)
                    {
                        if (t - noticeTime < 0.5)
                            noticeText << tr (f, "  ·  EQ fitted to your voice", "  ·  EQ calé sur ta voix");
                        else
                        {
                            noticeText = tr (f, "EQ fitted to your voice", "EQ calé sur ta voix");
                            noticeTime = t;
                            anim.startTimer (33);
                        }
                    }
                }
            }
        }
    }

    // 9. The in-trim text includes the automatic input gain.
    inTrimPill.repaint();
    // 10. Each module's exactly matched character.
    characters.recordMatches();

    // 11. Cleaning knobs whose sound is muted or not listened to are dimmed.
    const auto solo = (int)voix.paramValue ("solo");
    if ((size_t)section::silences < sectionWidgets.size())
    {
        auto& knobs = sectionWidgets[(size_t)section::silences].knobs;
        const char* mutes[3]{"br_mute", "bg_mute", "ck_mute"};
        for (int j = 0; j < 3 && j < (int)knobs.size(); ++j)
        {
            const auto dim = voix.paramValue (mutes[j]) > 0.5f || (solo >= 7 && solo <= 9 && solo != 7 + j);
            const auto target = dim ? 0.42f : 1.0f;
            if (std::abs (knobs[(size_t)j]->getAlpha() - target) > 0.01f) knobs[(size_t)j]->setAlpha (target);
        }
    }

    // 12. Role and MIX AUTO buttons.
    updateRoleLabel();
    updateMixButton();

    // 13. Pages the role or the beat cannot use; the big editor and the director stay put.
    const auto role = voix.paramValue ("role");
    if (currentModule == 16 && role < 0.5f && currentPage < page::bigTake)
        showPage (3);
    else if (currentModule == 15 && !voix.hasKeyReference() && currentPage < page::bigTake)
        showPage (3);
    else if ((currentPage == 16) == ((int)role == 4) && (currentPage == 16 || currentPage == page::choir3d))
        showPage (16);

    // 14. The take's voice pitch goes to the processor.
    if (tuner != nullptr)
    {
        const auto pitch = tuner->medianPitch.load();
        if (pitch > 40.0f && std::abs (pitch - lastVoicePitch) > 0.5f)
        {
            lastVoicePitch = pitch;
            trobe::setVoicePitch (processor, pitch);
        }
    }

    // 15. The wizard closes once set up elsewhere (another window of this instance, a restored
    // session), unless the preview switch holds it. A take of its own it follows to the summary.
    if (welcomeView.isVisible() && juce::SystemStats::getEnvironmentVariable ("KAVRO_ORVAN_WELCOME", {}).isEmpty())
    {
        if ((bool)processor.tree()->state.getProperty ("setup_done", false)) welcomeView.setVisible (false);
    }
}

//==============================================================================
// MIX AUTO button

void OrvanPanel::updateMixButton()
{
    const auto look =
        trobe::mixbutton::look (VoixProcessor::mixAutoCounts(), trobe::mixbutton::hereFor (voix), french());
    if (look.key == mixButtonKey)
        return;
    mixButtonKey = look.key;
    mixButton.setButtonText (look.caption);
    mixButton.setToggleState (look.lit, juce::dontSendNotification);
    mixButton.setTooltip (look.tooltip);
}

void OrvanPanel::openMixGuide()
{
    mixGuide.setBounds (getLocalBounds());
    mixGuide.contentArea = contentArea().toFloat();
    mixGuide.open (french());
}

void OrvanPanel::mixClick()
{
    const auto counts = VoixProcessor::mixAutoCounts();
    if (counts.listening == 0 && ! counts.anyReport)
    {
        openMixGuide();
        return;
    }
    const auto reports = trobe::mixbutton::collectReports (french());
    juce::Component::SafePointer<OrvanPanel> safe (this);
    trobe::mixbutton::buildMenu (counts, trobe::mixbutton::hereFor (voix), reports, french())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixButton).withMinimumWidth (320),
                        [safe] (int id)
                        {
                            if (auto* panel = safe.getComponent()) panel->onMixMenuResult (id);
                        });
}

void OrvanPanel::onMixMenuResult (int id)
{
    if (id == trobe::mixbutton::runAgain)
    {
        openMixGuide();
        return;
    }
    if (id == trobe::mixbutton::stopListening)
        VoixProcessor::mixAutoStopAll();
    else if (id == trobe::mixbutton::putBack)
        VoixProcessor::mixAutoPutBackAll();
    else
        return;
    mixButtonKey.clear();
    updateMixButton();
}
