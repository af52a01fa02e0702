#include "vocal/processor/voix_processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VoixProcessor (false);
}
