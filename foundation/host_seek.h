#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/seek_hook.h"

namespace trobe
{
// Colours and fonts of the bridge notice, filled by the panel from the toolkit's palette
// (entries 0, 2, 14 and 19) and font set. The defaults match the dark theme.
struct HostSeekLook
{
    juce::Colour stepNumber{0xff101216}; // palette 0
    juce::Colour text{0xffd8dce4};       // palette 2
    juce::Colour accent{0xffe0b354};     // palette 14: title, outline, step circles
    juce::Colour card{0xff1c2027};       // palette 19
    std::function<juce::Font (float)> bold, regular;
    bool suiteLook = true; // the suite look sets step texts larger

    juce::Font boldFont (float height) const;
    juce::Font regularFont (float height) const;
};

// Tavine's side of the FL Studio bridge. The bridge script inside FL Studio watches
// "fl_goto_pos" (where to go, in hours of song), "fl_goto" (a pulse that triggers the move)
// and "fl_link" (hand-shake: we write 0, the script answers 1).
//
// Built with the main panel and destroyed with it. It installs the script, turns the take
// editor's seek requests into 150 ms pulses of "fl_goto" (then 90 ms low before the next),
// and when the script does not answer within about 3 s shows a notice over the editor that
// explains the one setting to make in FL Studio. Does its FL work only inside FL Studio.
// Everything runs on the message thread; the timer is the pulse timer.
class HostSeek : public juce::Timer
{
public:
    class Notice;

    // The environment, read once at construction (tests pass their own).
    struct Setup
    {
        bool inFl = false;             // the host is FL Studio
        juce::String noticeSwitch;     // KAVRO_LINK_NOTICE: forces the notice (2 = with the reopen step)
        std::function<bool()> install; // installs the script; true when it wrote it

        static Setup fromHost();
    };

    // The hand-shake watch, every 500 ms while it has an owner.
    class Watch : public juce::Timer
    {
    public:
        void timerCallback() override;
        int ticks() const noexcept { return tickCount; }

    private:
        friend class HostSeek;
        HostSeek* owner = nullptr;
        int tickCount = 0;
    };

    static constexpr int pulseHighMs = 150, pulseLowMs = 90, watchMs = 500;
    static constexpr int noticeTick = 5;   // about 3 s after the editor opened
    static constexpr int watchTicks = 240; // about 2 minutes
    static constexpr const char* markerName = "kavro_link_notice_off";

    // params: the instance's tree (its processor gives the sample rate); editor: the panel
    // over which the notice opens; hook: the take tuner's seek hook.
    HostSeek (juce::AudioProcessorValueTreeState& params, juce::Component& editor, SeekHook& hook,
              Setup setup = Setup::fromHost());
    ~HostSeek() override;

    // The seek request (host timeline position in samples). Non-finite requests are ignored.
    void requestSeek (double samples);

    void timerCallback() override; // advances the pulse

    void setLook (HostSeekLook newLook) { look = std::move (newLook); }

    // The marker file that turns the notice off for good (in the per-user data folder).
    static juce::File markerFile();

    // Observers for the panel and tests.
    int pulseState() const noexcept { return pulse; }
    double pendingTarget() const noexcept { return target; }
    bool hostIsFl() const noexcept { return inFl; }
    bool scriptJustInstalled() const noexcept { return justInstalled; }
    bool noticeDismissed() const noexcept { return dismissed; }
    Notice* openNotice() const noexcept { return notice.get(); }
    Watch& handshakeWatch() noexcept { return watch; }

private:
    void seekNow();
    void showNotice();
    void hideNotice();
    void write (juce::RangedAudioParameter* p, float plainValue);
    void writeMarker();

    Watch watch;
    juce::AudioProcessorValueTreeState& params;
    juce::Component& editor;
    std::unique_ptr<Notice> notice;
    double target = -1.0; // samples; -1 = none
    int pulse = 0;        // 0 idle, 1 fl_goto high, 2 fl_goto low (dead time)
    bool inFl = false;
    bool justInstalled = false;
    bool dismissed = false;

    SeekHook& hook;
    HostSeekLook look;
    juce::RangedAudioParameter* gotoPos = nullptr;
    juce::RangedAudioParameter* gotoPulse = nullptr;
    juce::RangedAudioParameter* link = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostSeek)
};
} // namespace trobe
