#include "vocal/automation/auto_rec.h"

#include "foundation/spin_lock.h"

AutoRec::AutoRec (juce::AudioProcessor& processor, Filter recordable)
{
    const auto& params = processor.getParameters();
    laneOfParam.assign ((size_t) params.size(), -1);
    for (auto* p : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        laneOfParam[(size_t) p->getParameterIndex()] = (int) lanes.size();
        Lane lane;
        lane.param = ranged;
        lane.recordable = recordable == nullptr || recordable (ranged->getParameterID());
        lanes.push_back (std::move (lane));
        ranged->addListener (this);
    }
    startTimer (33);
}

AutoRec::~AutoRec()
{
    stopTimer();
    for (auto& lane : lanes)
        lane.param->removeListener (this);
}

int AutoRec::recordableCount() const noexcept
{
    int n = 0;
    for (const auto& lane : lanes)
        n += lane.recordable ? 1 : 0;
    return n;
}

void AutoRec::processBlock (double, bool, double, bool) noexcept
{
    // One try: a busy store (an edit on the message thread) skips this block's playback.
    if (! trobe::tryLock (lock))
        return;
    // No lane holds points yet: nothing to play back.
    trobe::spinUnlock (lock);
}

int AutoRec::laneExceeds (int paramIndex, float threshold) const noexcept
{
    if (paramIndex < 0 || paramIndex >= (int) laneOfParam.size() || laneOfParam[(size_t) paramIndex] < 0)
        return 0;
    if (! trobe::tryLock (lock))
        return -1;
    const auto& lane = lanes[(size_t) laneOfParam[(size_t) paramIndex]];
    int result = 0;
    for (const auto* list : { &lane.points, &lane.hostCopy })
        for (const auto& p : *list)
            if (p.value > threshold)
                result = 1;
    trobe::spinUnlock (lock);
    return result;
}

void AutoRec::timerCallback() {}

void AutoRec::parameterValueChanged (int, float) {}
