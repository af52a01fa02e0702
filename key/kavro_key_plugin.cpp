#include "foundation/inert_processor.h"
#include "key/key_processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // No exception may cross into the host.
    try
    {
        return new KeyProcessor();
    }
    catch (...)
    {
        return new trobe::InertProcessor ("Kavro Key");
    }
}
