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
    int withLayers = 0;       // the published take render holds at least one layer
    int withKeyReference = 0; // key source, resolved slot or sidechain heard at some time
    int withLiveKeySource = 0;// the key-source slot's prod slot is alive
};
