/*
 * Runs the three kinds of layer button. Mute and solo write a processor parameter on release and
 * poll it on the timer to follow changes made elsewhere. The export handle turns its stored pick
 * and layer into a job key, asks the bounce for that key on press, hover or a new pick, and hands
 * finished files to the system drag. When the files are not ready, beginWait notes the wait and
 * timerCallback ends it, with a drag, with files or with a failure. Each use of the bounce is
 * guarded, since it can be null.
 */
#include "vocal/ui/panel/layers/layer_button.h"

#include "vocal/processor/voix_processor.h"
#include "ui/host_word.h"
#include "vocal/render/layer_bounce.h"

#include <algorithm>
#include <cmath>

namespace layers = trobe::ui::layers;

namespace
{
juce::String tr (bool french, const char* en, const char* fr)
{
    return trobe::Txt{en, fr}.text (french);
}

juce::StringArray paths (const juce::Array<juce::File>& files)
{
    juce::StringArray out;
    for (const auto& f : files)
        out.add (f.getFullPathName());
    return out;
}

// The processor's own bounce behind the button's seam.
struct ProcessorBounce final : LayerButton::Bounce
{
    // Keeps only a reference, so the LayerBounce has to outlive the button.
    explicit ProcessorBounce (LayerBounce& b) : bounce (b) {}
    void request (int key, bool urgent) override { bounce.request (key, urgent); }
    int stateOf (int key) const override { return bounce.stateOf (key); }
    juce::String messageOf (int key) const override { return bounce.messageOf (key); }
    juce::StringArray filesOf (int key) const override { return paths (bounce.filesOf (key)); }
    juce::StringArray lastFilesOf (int key) const override { return paths (bounce.lastFilesOf (key)); }
    float progressOf (int key) const override { return bounce.progressOf (key); }
    void keepFiles (int key) override { bounce.keepFiles (key); }
    LayerBounce& bounce;
};
} // namespace

LayerButton::LayerButton (VoixProcessor& p, int buttonMode) : processor (p), mode (buttonMode)
{
    if (auto* b = p.layerBounce())
    {
        // The adapter is owned here while `bounce` merely points at it, so useBounce can swap the
        // pointer without freeing anything.
        ownBounce = std::make_unique<ProcessorBounce> (*b);
        bounce = ownBounce.get();
    }
    setMouseCursor (mode == 2 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor);
    startTimer (125);
}

LayerButton::~LayerButton()
{
    stopTimer();
}

void LayerButton::setLayer (int l)
{
    if (l == layer) return;
    layer = l;
    // A wait belongs to the old layer's job; kept, it could drag out files of the new one. Setting
    // the same layer again returns above and leaves a running wait alone.
    waitingDrag = waitingClick = false;
    refreshTip();
    repaint();
}

void LayerButton::setPickKey (const juce::String& key, int offeredPart)
{
    if (key == pickKey && offeredPart == part) return;
    pickKey = key;
    part = offeredPart;
    waitingDrag = waitingClick = false;
    refreshTip();
    repaint();
}

void LayerButton::setLanguage (bool f)
{
    french = f;
    refreshTip();
}

bool LayerButton::isOn() const
{
    if (mode == 0)
    {
        const auto id = layers::muteParam (layer);
        return id.isNotEmpty() && processor.paramValue (id) > 0.5f;
    }
    // "solo" holds the layer number plus one, so layer 2 is on at 3. Without the check for a
    // negative layer, -1 would match the 0 that toggle writes to switch solo off.
    if (mode == 1) return layer >= 0 && (int)processor.paramValue ("solo") == layer + 1;
    return false;
}

// Gives the default pick when there is no pick key or the state holds nothing under it, which is
// how setPick stores a default.
LayerButton::Pick LayerButton::currentPick() const
{
    if (pickKey.isEmpty()) return {};
    const auto& state = processor.tree()->state;
    const juce::Identifier key (layers::stateKey (pickKey));
    if (!state.hasProperty (key)) return {};
    return layers::parse (state.getProperty (key).toString(), layer, part);
}

void LayerButton::setPick (const Pick& pick)
{
    if (pickKey.isEmpty()) return;
    auto& state = processor.tree()->state;
    const juce::Identifier key (layers::stateKey (pickKey));
    // A default pick is stored by removing its property, so the state holds just the choices that
    // differ. The null undo manager keeps the change out of any undo history.
    if (pick.isDefault())
        state.removeProperty (key, nullptr);
    else
        state.setProperty (key, layers::format (pick), nullptr);
    waitingDrag = waitingClick = autoRequested = false;
    refreshTip();
    repaint();
    // Has to come after the state is written, because currentJobKey reads the pick back from
    // there. The render is asked for without urgency, as nobody is waiting for it yet.
    if (bounce != nullptr) bounce->request (currentJobKey(), false);
}

int LayerButton::currentJobKey() const
{
    return mode == 2 ? layers::jobKey (currentPick(), layer) : layer;
}

juce::String LayerButton::describePick (const Pick& pick, bool f) const
{
    return layers::describe (pick, layer, f);
}

std::vector<layers::MenuLine> LayerButton::pickMenuLines() const
{
    return layers::menuLines (layer, part, currentPick(), french);
}

// Rebuilds the lines from the present state and maps the result onto them; a result that matches
// no choice leaves the pick as it is.
void LayerButton::applyMenuResult (int result)
{
    Pick pick;
    if (pickKey.isNotEmpty() && layers::pickOfResult (pickMenuLines(), result, pick)) setPick (pick);
}

void LayerButton::showPickMenu()
{
    // A menu needs the button on screen (a window to stand by).
    if (!isShowing()) return;
    const auto lines = pickMenuLines();
    juce::PopupMenu menu;
    int id = 0;
    for (const auto& line : lines)
    {
        if (line.type == layers::MenuLine::header)
            menu.addSectionHeader (line.text);
        else if (line.type == layers::MenuLine::separator)
            menu.addSeparator();
        else
            menu.addItem (++id, line.text, line.enabled, line.ticked);
    }
    // The menu answers later, when the button may be gone, hence the safe pointer. The lines are
    // captured by copy, so the result is matched against what was shown even if the pick has
    // changed since.
    juce::Component::SafePointer<LayerButton> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withTargetScreenArea (getScreenBounds())
                            .withMinimumWidth (280),
                        [safe, lines] (int result)
                        {
                            layers::Pick pick;
                            auto* b = safe.getComponent();
                            if (b != nullptr && b->pickKey.isNotEmpty() && layers::pickOfResult (lines, result, pick))
                                b->setPick (pick);
                        });
}

juce::StringArray LayerButton::readyFiles (int key) const
{
    return bounce != nullptr ? bounce->filesOf (key) : juce::StringArray();
}

void LayerButton::refreshTip()
{
    const auto f = french;
    juce::String text;
    if (mode == 0)
        text = tr (f, "Mute: ", "Couper : ") + layers::layerName (layer, f)
               + tr (f, " stops sounding (settings stay). Click again = back.",
                     " se tait (les réglages restent). Re-clic = la remettre.");
    else if (mode == 1)
        text = tr (f, "Solo: ", "Écouter seule : ") + layers::layerName (layer, f)
               + tr (f, ", nothing else. Click again = hear everything.", ", rien d'autre. Re-clic = tout réentendre.");
    else
    {
        const auto pick = currentPick();
        const auto name = describePick (pick, f);
        const auto key = currentJobKey();
        const auto p = progressOf (key);
        const auto m = bounce != nullptr ? bounce->messageOf (key) : juce::String();
        // The order of the cases matters: a running render hides an older message, and a message
        // hides the invitation to drag. Negative progress means that nothing is being rendered.
        if (p >= 0.0f)
        {
            // Progress 0.10 reads as step 1, 0.20 as step 2 and 0.60 as step 3 with 60 percent.
            const auto step = p < 0.15f ? 1 : p < 0.25f ? 2 : 3;
            const auto percent = juce::String ((int)std::lround (p * 100.0f));
            text = tr (f, "Preparing the WAV, step ", "Je prépare le WAV, étape ") + juce::String (step) + "/3 ("
                   + layers::stepName (step, f) + juce::String::fromUTF8 (")\xe2\x80\xa6 ") + percent
                   + trobe::ui::withHost (tr (f, " %. Keep holding: it goes into {host} as soon as it's ready.",
                                   " %. Garde la poignée : elle part dans {host} dès que c'est prêt."),
                               f);
        }
        else if (m == "notake")
            text = tr (f, "No take yet: press play (or drop your voice file), then drag me.",
                       "Pas encore de prise : lance la lecture (ou dépose ta voix), puis glisse-moi.");
        else if (m == "empty")
            text = tr (f, "Nothing to export (", "Rien à exporter (") + name
                   + tr (f, "): it is off or silent. Right-click: choose something else.",
                         ") : c'est éteint ou ça ne sort aucun son. Clic droit : choisir autre chose.");
        else if (m.isNotEmpty())
            text = tr (f, "The WAV couldn't be prepared. Click again to retry.",
                       "Le WAV n'a pas pu être préparé. Re-clique pour réessayer.");
        else if (layers::severalFiles (pick, layer))
            text = trobe::ui::withHost (tr (f, "Drag me into {host}: ", "Glisse-moi dans {host} : "), f) + name
                   + tr (f,
                         ", each in its own WAV. All lined up with the start of the song (drop them at bar 1): together "
                         "they give back the sound. What is off makes no file. A click gets them ready in advance. "
                         "Right-click: choose what goes out.",
                         ", chacun dans son propre WAV. Tous calés sur le début du morceau (pose-les à la mesure 1) : "
                         "leur somme redonne le son. Ce qui est éteint ne fait pas de fichier. Un clic les prépare "
                         "d'avance. Clic droit : choisir ce qui part.");
        else
            text = trobe::ui::withHost (tr (f, "Drag me into {host}: ", "Glisse-moi dans {host} : "), f) + name
                   + tr (f,
                         " as a WAV, lined up with the start of the song (drop it at bar 1). A click gets it ready in "
                         "advance. Right-click: choose what goes out.",
                         " en WAV, calé sur le début du morceau (pose-le à la mesure 1). Un clic le prépare d'avance. "
                         "Clic droit : choisir ce qui part.");
    }
    // The timer comes here on every tick while the pointer is over the handle, so the tooltip is
    // set only when its words change.
    if (text != tipText)
    {
        tipText = text;
        setTooltip (text);
    }
}

void LayerButton::toggle()
{
    const auto id = mode == 0 ? layers::muteParam (layer) : juce::String ("solo");
    auto* param = processor.tree()->getParameter (id);
    // A layer without a mute parameter finds none here, and the click changes nothing.
    if (param != nullptr)
    {
        const auto on = isOn();
        // The host call takes a value from 0 to 1, so the solo number is converted first. Since
        // all layers share "solo", soloing one replaces another.
        const auto value = mode == 0 ? (on ? 0.0f : 1.0f) : (on ? 0.0f : param->convertTo0to1 ((float)(layer + 1)));
        // The gesture pair lets the host record the click as one complete edit.
        param->beginChangeGesture();
        param->setValueNotifyingHost (value);
        param->endChangeGesture();
    }
    repaint();
}

void LayerButton::beginWait (bool drag, int key)
{
    (drag ? waitingDrag : waitingClick) = true;
    // Read before the request, so a result that comes in afterwards counts as new in
    // timerCallback. Callers make sure that `bounce` is not null.
    resultsAtStart = bounce->stateOf (key);
    bounce->request (key, true);
    if (getTimerInterval() != 50) startTimer (50);
}

void LayerButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    hoverStart = now();
    // Allows one early render for each time the pointer enters.
    autoRequested = false;
    refreshTip();
    repaint();
}

void LayerButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void LayerButton::mouseDown (const juce::MouseEvent& e)
{
    if (mode != 2) return;
    if (e.mods.isRightButtonDown())
    {
        showPickMenu();
        return;
    }
    if (bounce == nullptr) return;
    const auto key = currentJobKey();
    // The render starts on the press, before it is known whether a click or a drag follows, which
    // gains time for both.
    if (readyFiles (key).isEmpty()) bounce->request (key, true);
}

void LayerButton::mouseDrag (const juce::MouseEvent& e)
{
    if (mode != 2 || bounce == nullptr || e.mods.isRightButtonDown() || waitingDrag) return;
    // Under 5 px the movement still counts as a click. The block after a drag keeps the remaining
    // mouse moves of the same press from starting a second one.
    if (e.getDistanceFromDragStart() < 5 || now() < dragBlockedUntil) return;
    const auto key = currentJobKey();
    const auto files = readyFiles (key);
    if (!files.isEmpty())
    {
        startExternalDrag (files);
        return;
    }
    // Nothing to hand over yet: the timer starts the drag once the files exist, if the left button
    // is still down.
    beginWait (true, key);
    repaint();
}

void LayerButton::mouseUp (const juce::MouseEvent& e)
{
    if (mode != 2)
    {
        if (layer >= 0) toggle();
        return;
    }
    if (e.mods.isRightButtonDown() || bounce == nullptr) return;
    if (!e.mouseWasDraggedSinceMouseDown())
    {
        const auto key = currentJobKey();
        if (readyFiles (key).isEmpty()) beginWait (false, key);
        return;
    }
    // A drag whose files were not ready is given up; the render goes on.
    waitingDrag = false;
    repaint();
}

void LayerButton::startExternalDrag (const juce::StringArray& files)
{
    // Marks the files as kept before the system gets them, because the target may read them long
    // after this call, when a newer render could replace them.
    if (bounce != nullptr) bounce->keepFiles (currentJobKey());
    dragBlockedUntil = now() + 1000.0;
    // An empty startDrag counts as a refusal and gives the same notice.
    const auto started = dragOut.startDrag && dragOut.startDrag (files, *this);
    // Refused or impossible: the files stay where the bounce wrote them; say where.
    if (!started && onNotice && !files.isEmpty())
        onNotice (trobe::ui::refusedDragText (juce::File (files[0]).getParentDirectory(), french));
    repaint();
}

void LayerButton::timerCallback()
{
    if (mode != 2)
    {
        // The parameter can also change through the host or another button, so it is polled and a
        // repaint follows only a real change.
        const auto on = isOn();
        if (on != lastOn)
        {
            lastOn = on;
            repaint();
        }
        return;
    }
    const auto t = now();
    const auto key = currentJobKey();
    // The pick lives in the state, which can change without setPick; a new key therefore ends a
    // wait for the old job.
    if (key != lastKey)
    {
        lastKey = key;
        waitingDrag = waitingClick = false;
    }
    const auto progress = progressOf (key);
    auto files = readyFiles (key);
    auto ready = !files.isEmpty();
    const auto waiting = waitingDrag || waitingClick;

    // Resting on the handle for more than 350 ms prepares the files in advance, without urgency
    // and once per visit.
    if (bounce != nullptr && hover && !ready && progress < 0.0f && !autoRequested && t - hoverStart > 350.0)
    {
        autoRequested = true;
        bounce->request (key, false);
    }
    // A render that finished under changed settings still reaches the user who waits for it.
    if (bounce != nullptr && !ready && waiting && bounce->stateOf (key) > resultsAtStart)
    {
        files = bounce->lastFilesOf (key);
        ready = !files.isEmpty();
    }
    if (ready && waitingDrag)
    {
        // Cleared whether or not the drag starts: if the button was released meanwhile, the files
        // simply stay ready for the next try.
        waitingDrag = false;
        if (dragOut.leftButtonHeld && dragOut.leftButtonHeld()) startExternalDrag (files);
    }
    if (ready)
        waitingClick = false;
    else if (progress < 0.0f && (waitingDrag || waitingClick) && bounce->messageOf (key).isNotEmpty())
    {
        waitingDrag = waitingClick = false;
        failUntil = t + 1200.0;
    }
    // The extra 150 ms exceed the longest tick of 125 ms, so a repaint still comes after failUntil
    // has passed.
    if (std::abs (progress - lastProgress) > 0.004f || ready != lastReady || t < failUntil + 150.0) repaint();
    lastProgress = progress;
    lastReady = ready;
    if (hover) refreshTip();
    const auto period = progress >= 0.0f || waitingDrag || waitingClick ? 50 : 125;
    // Restarting the timer resets its countdown, so it is done only when the period changes.
    if (getTimerInterval() != period) startTimer (period);
}
