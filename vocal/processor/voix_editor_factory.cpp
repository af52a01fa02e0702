/*
 * Builds the editor through editorFactory when set, else JUCE's generic editor.
 */
#include "vocal/processor/voix_processor.h"

juce::AudioProcessorEditor* VoixProcessor::createEditor()
{
    if (editorFactory != nullptr)
        return editorFactory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}
