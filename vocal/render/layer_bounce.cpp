#include "vocal/render/layer_bounce.h"

LayerBounce::LayerBounce (VoixProcessor& o) : juce::Thread ("Kavro Tavine bounce"), owner (o) {}

LayerBounce::~LayerBounce()
{
    stop.store (true, std::memory_order_release);
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

void LayerBounce::run()
{
    // Waits for jobs in short steps so a stop request is honoured at once.
    while (! threadShouldExit() && ! stop.load (std::memory_order_acquire))
        wait (100);
}
