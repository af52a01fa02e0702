#include "key/key_processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KeyProcessor();
}
