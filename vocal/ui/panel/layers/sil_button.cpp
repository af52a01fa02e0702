/*
 * Runs a button that mutes, solos or exports one of the sounds removed by cleaning. The toggles
 * keep no state of their own: they read the processor's parameters and write them as host
 * gestures, while a timer notices changes made elsewhere. The handle writes its WAV during the
 * mouse drag, then passes the file to dragOut. The hover, dragging and failUntil fields exist for
 * painting, and dragging also blocks a second export.
 */
#include "vocal/ui/panel/layers/sil_button.h"

#include "platform/data_folder.h"
#include "ui/host_word.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/layers/layer_button.h"

#include <algorithm>

namespace
{
// name goes into tooltips; word goes into file names, hence no spaces or accents.
struct Kind
{
    trobe::Txt name, word;
    const char* muteParam;
};
const Kind kKinds[3]{
    {{"breaths", "respirations"}, {"Breaths", "Respirations"}, "br_mute"},
    {{"noise floor", "bruits de fond"}, {"NoiseFloor", "BruitDeFond"}, "bg_mute"},
    {{"clicks", "clics"}, {"Clicks", "Clics"}, "ck_mute"},
};

// An out-of-range kind reads the nearest entry, so -1 gives breaths and 5 gives clicks.
const Kind& kindOf (int k)
{
    return kKinds[std::clamp (k, 0, 2)];
}

juce::String tr (bool french, const char* en, const char* fr)
{
    return trobe::Txt{en, fr}.text (french);
}
} // namespace

// Tooltips start in English until setLanguage is called again. The timer checks the parameters
// eight times a second.
SilButton::SilButton (VoixProcessor& p, int kind, int buttonMode) : processor (p), removedKind (kind), mode (buttonMode)
{
    setMouseCursor (mode == 2 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor);
    setLanguage (false);
    startTimer (125);
}

SilButton::~SilButton()
{
    stopTimer();
}

// Mute has one parameter per kind, but solo is a single shared number where kinds 0, 1 and 2 are
// 7, 8 and 9. A value of 8 lights the noise floor button and no other kind, so two of them cannot
// be soloed together.
bool SilButton::isOn() const
{
    if (mode == 0) return processor.paramValue (kindOf (removedKind).muteParam) > 0.5f;
    if (mode == 1) return (int)processor.paramValue ("solo") == removedKind + 7;
    return false;
}

// The tooltip is put together here once, so a language change needs this call. The French name
// follows "les" or "des" and has to be plural.
void SilButton::setLanguage (bool f)
{
    french = f;
    const auto name = kindOf (removedKind).name.text (f);
    if (mode == 0)
        setTooltip (tr (f, "Mute: removes the ", "Couper : retire complètement les ") + name
                    + tr (f, " completely. The knob keeps its place for when you switch back.",
                          ". Le potard garde sa place pour quand tu rallumes."));
    else if (mode == 1)
        setTooltip (tr (f, "Solo: the ", "Écouter seul : les ") + name
                    + tr (f, " Tavine found, as recorded, at their level in the mix. Click again = hear everything.",
                          " que Tavine a repérés, tels qu'enregistrés, à leur niveau dans le mix. Re-clic = tout "
                          "réentendre."));
    else
        setTooltip (trobe::ui::withHost (
                        tr (f, "Drag me into {host}: a WAV of the ", "Glisse-moi dans {host} : un WAV des "), f) +
                    name +
                    tr (f,
                        " found, lined up with the start of the song (drop it at bar 1). Click = open the exports "
                        "folder.",
                        " repérés, calé sur le début du morceau (pose-le à la mesure 1). Clic = ouvrir le dossier des "
                        "exports."));
}

juce::File SilButton::exportFile (int kind, bool f, juce::Time when)
{
    return trobe::platform::dataSubFolder ("exports")
        .getChildFile ("Tavine_" + kindOf (kind).word.text (f) + "_" + when.formatted ("%Y%m%d_%H%M%S") + ".wav");
}

// Exports and drags in one blocking call, so the wait cursor is shown while the file is written.
void SilButton::exportAndDrag()
{
    auto* tuner = processor.takeTuner();
    // Set before the export starts: further drag events then return early in mouseDrag, and the
    // handle takes its active colour.
    dragging = true;
    repaint();
    const auto file = exportFile (removedKind, french, juce::Time::getCurrentTime());
    juce::String status;
    juce::MouseCursor::showWaitCursor();
    // Without a tuner the export call is skipped and the result counts as a failure.
    const auto written = tuner != nullptr && tuner->exportCleanLayer (removedKind, file, status);
    juce::MouseCursor::hideWaitCursor();
    // The file must also exist on disk, so a drag does not start with a path that leads nowhere.
    if (written && file.existsAsFile())
    {
        const auto started = dragOut.startDrag && dragOut.startDrag (juce::StringArray (file.getFullPathName()), *this);
        // Refused or impossible: the file stays in the exports folder; say where.
        if (!started && onNotice) onNotice (trobe::ui::refusedDragText (file.getParentDirectory(), french));
    }
    else
    {
        // Marks a failure for 900 ms. paint compares this with the same now(), so both need one
        // clock.
        failUntil = now() + 900.0;
        repaint();
    }
    dragging = false;
    repaint();
}

void SilButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void SilButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void SilButton::mouseDrag (const juce::MouseEvent& e)
{
    // The movement must pass 4 pixels, so a slightly shaky click does not start an export.
    if (mode != 2 || dragging || e.getDistanceFromDragStart() <= 4) return;
    exportAndDrag();
}

void SilButton::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a drag is ignored; otherwise an export would also open the folder, or
    // a slip of the mouse would flip a toggle.
    if (e.mouseWasDraggedSinceMouseDown()) return;
    if (mode == 2)
    {
        if (!e.mods.isRightButtonDown() && openFolder)
        {
            const auto folder = trobe::platform::dataSubFolder ("exports");
            // There may have been no export yet, so the folder is created before it is opened.
            folder.createDirectory();
            openFolder (folder);
        }
        return;
    }
    const auto id = mode == 0 ? juce::String (kindOf (removedKind).muteParam) : juce::String ("solo");
    if (auto* param = processor.tree()->getParameter (id))
    {
        const auto on = isOn();
        // The host expects a value from 0 to 1, so the solo number is converted: clicks becomes
        // the normalised form of 9. Switching off writes the bottom of the range. Soloing one kind
        // replaces whatever solo was set before.
        const auto value = mode == 0 ? (on ? 0.0f : 1.0f) : (on ? 0.0f : param->convertTo0to1 ((float)(removedKind + 7)));
        // The begin and end calls let the host treat the click as one complete edit, for instance
        // when it records automation.
        param->beginChangeGesture();
        param->setValueNotifyingHost (value);
        param->endChangeGesture();
    }
    repaint();
}

void SilButton::timerCallback()
{
    const auto on = isOn();
    // Repaints on a change alone, so an idle button costs one comparison per tick.
    if (on == lastOn) return;
    lastOn = on;
    repaint();
}

void SilButton::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (1.5f);
    area.setSize (std::max (0.0f, area.getWidth()), std::max (0.0f, area.getHeight()));
    if (mode != 2)
    {
        drawLayerToggle (g, area, mode == 0, isOn(), hover);
        return;
    }
    const auto colour = now() < failUntil      ? trobe::ui::hotColour()
                        : (hover || dragging) ? trobe::ui::accentColour()
                                              : juce::Colour (0xffb9bac2);
    // The export blocks until it is done, so there is no progress to draw: -1 selects the grip
    // lines.
    drawDragHandle (g, area, colour, -1.0f, false, false);
}
