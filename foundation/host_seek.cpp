/*
 * Turns seek requests, given in samples, into changes of host parameters: a position first, then a
 * pulse that a timer raises and lowers. requestSeek stores the target, seekNow sends it, and
 * timerCallback steps the pulse from high to low to idle, then sends a target that arrived
 * meanwhile. A second timer, Watch, polls the link parameter and opens or closes the notice
 * through its owner pointer. The hook set in the constructor feeds requests in and is cleared in
 * the destructor.
 */
#include "foundation/host_seek.h"

#include <cmath>

#include "foundation/bridge_installer.h"
#include "foundation/host_seek_notice.h"
#include "foundation/texts.h"
#include "platform/env.h"
#include "platform/no_follow_dir.h"

namespace trobe
{
juce::Font HostSeekLook::boldFont (float height) const
{
    return bold ? bold (height) : juce::Font (height, juce::Font::bold);
}

juce::Font HostSeekLook::regularFont (float height) const
{
    return regular ? regular (height) : juce::Font (height);
}

HostSeek::Setup HostSeek::Setup::fromHost()
{
    Setup s;
    s.inFl = juce::PluginHostType().isFruityLoops();
    s.noticeSwitch = platform::envString ("KAVRO_LINK_NOTICE");
    s.install = [] { return BridgeInstaller::installScript(); };
    return s;
}

HostSeek::HostSeek (juce::AudioProcessorValueTreeState& p, juce::Component& e, SeekHook& h, Setup setup)
    : params (p), editor (e), hook (h)
{
    gotoPos = params.getParameter ("fl_goto_pos");
    gotoPulse = params.getParameter ("fl_goto");
    link = params.getParameter ("fl_link");

    hook.set (this, [this] (double samples) { requestSeek (samples); });

    inFl = setup.inFl;
    if (inFl && setup.install) justInstalled = setup.install();

    if (setup.noticeSwitch.isNotEmpty())
    {
        // forced notice (preview aid): shown at once, the hand-shake left alone
        justInstalled = setup.noticeSwitch.trim().getIntValue() == 2;
        showNotice();
    }
    else if (inFl)
    {
        write (link, 0.0f); // asks the script to answer
        watch.owner = this;
        watch.startTimer (watchMs);
    }
}

HostSeek::~HostSeek()
{
    stopTimer();
    watch.stopTimer();
    watch.owner = nullptr;
    // The hook's callback captures this, so it has to go before the object does.
    hook.clear (this);
    if (pulse == 1) write (gotoPulse, 0.0f); // never leave the pulse raised
    hideNotice();
}

juce::File HostSeek::markerFile()
{
    return dataFolder().getChildFile (markerName);
}

void HostSeek::requestSeek (double samples)
{
    if (!std::isfinite (samples)) return;
    // Negative targets become 0, because a negative value in target means that no request is
    // waiting.
    target = std::max (samples, 0.0);
    if (pulse == 0) seekNow();
    // otherwise it waits for the end of the running pulse; a newer request replaces it
}

void HostSeek::seekNow()
{
    const double t = target;
    target = -1.0;
    double rate = params.processor.getSampleRate();
    // The negated test also catches a NaN rate, so the division below never sees zero. At 48000 Hz
    // a target of 86400000 samples is 1800 s, half an hour, and is written as 0.5.
    if (!(rate >= 1.0)) rate = 1.0;
    // position in hours: one hour of song spans the whole range; written before the pulse rises
    write (gotoPos, (float)std::clamp (t / rate / 3600.0, 0.0, 1.0));
    write (gotoPulse, 1.0f);
    pulse = 1;
    startTimer (pulseHighMs);
}

void HostSeek::timerCallback()
{
    if (pulse == 1)
    {
        write (gotoPulse, 0.0f);
        pulse = 2;
        startTimer (pulseLowMs);
        return;
    }
    // The low phase is over. A waiting target starts a new pulse at once, and seekNow restarts the
    // timer for it.
    stopTimer();
    pulse = 0;
    if (target >= 0.0) seekNow();
}

// Takes the value in the parameter's own range and converts it to the 0 to 1 form JUCE expects.
// The gesture calls bracket the change for the host. A parameter missing from the tree is skipped.
void HostSeek::write (juce::RangedAudioParameter* p, float plainValue)
{
    if (p == nullptr) return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}

void HostSeek::Watch::timerCallback()
{
    if (owner == nullptr)
    {
        stopTimer();
        return;
    }
    auto& s = *owner;
    // n is the count before this tick, so the first tick sees 0 and noticeTick 5 is the sixth: 6 x
    // 500 ms = 3 s.
    const int n = tickCount++;

    if (s.link != nullptr && s.link->getValue() > 0.5f)
    {
        // the script answered
        s.hideNotice();
        owner = nullptr;
        stopTimer();
        return;
    }

    if (s.notice != nullptr && s.notice->getBounds() != s.editor.getLocalBounds())
        s.notice->setBounds (s.editor.getLocalBounds());

    if (n == noticeTick && !s.dismissed)
    {
        const auto folder = platform::NoFollowDir::open (dataFolder());
        if (!folder.hasEntry (markerName)) s.showNotice();
    }

    // An open notice keeps the watch running past its limit, so that a late answer can still close
    // it.
    if (n + 1 > watchTicks && s.notice == nullptr)
    {
        owner = nullptr;
        stopTimer();
    }
}

void HostSeek::showNotice()
{
    if (notice != nullptr) return;
    notice = std::make_unique<Notice> (isFrench(), justInstalled, look);
    // the notice is deleted from inside these handlers: nothing of it is touched afterwards
    notice->confirm.onClick = [this]
    {
        dismissed = true;
        hideNotice();
    };
    notice->neverAgain.onClick = [this]
    {
        dismissed = true;
        writeMarker();
        hideNotice();
    };
    editor.addAndMakeVisible (*notice);
    notice->setBounds (editor.getLocalBounds());
    notice->toFront (false);
}

void HostSeek::hideNotice()
{
    if (notice == nullptr) return;
    editor.removeChildComponent (notice.get());
    notice.reset();
}

void HostSeek::writeMarker()
{
    // a failed write is quiet: the notice simply comes back next time
    const auto folder = dataFolder();
    if (folder.createDirectory().failed()) return;
    platform::NoFollowDir::open (folder).replaceFile (markerName, "1", 1);
}
} // namespace trobe
