#pragma once

// Records the process-wide instance registry answers with (VoixProcessor::mixAutoCounts,
// VoixProcessor::instanceOverview). The registry itself is VoixProcessor::instances under
// VoixProcessor::instancesLock.

// MIX AUTO's standing over every registered instance, for the main panel.
struct MixAutoCounts
{
    int instances = 0;
    int done = 0;          // MIX AUTO state 2
    int listening = 0;     // MIX AUTO state 1
    int measuringLive = 0; // of those listening, the ones measuring live
    bool anyReport = false;
};

// What the MIX AUTO guide shows of the project's instances.
struct InstanceOverview
{
    int instances = 0;
    int leads = 0;
    int withTakes = 0;        // the take tuner holds a take (TakeTuner::hasTake), as its take view shows it
    int takesToLineUp = 0;    // of those, vocal files that wait for playback to line them up
    int withKeyReference = 0; // hears its beat now: a live key source, or a sidechain heard
    int withLiveKeySource = 0;// the key-source slot's prod slot is alive
};
