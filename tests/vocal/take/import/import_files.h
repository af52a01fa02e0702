#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace trobe::test
{
// Writes `channels` (equal lengths) as an audio file of the format its extension names.
// bits: 16 or 24 (integer formats), 32 for float WAV. False when the format is missing here.
inline bool writeAudio (const juce::File& file, double rate, const std::vector<std::vector<float>>& channels,
                        int bits = 16)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    auto* format = m.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr || channels.empty()) return false;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk()) return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int)channels.size(), bits, {}, 0));
    if (writer == nullptr) return false;
    stream.release();
    std::vector<const float*> ptrs;
    for (const auto& c : channels)
        ptrs.push_back (c.data());
    return writer->writeFromFloatArrays (ptrs.data(), (int)ptrs.size(), (int)channels[0].size());
}
} // namespace trobe::test
