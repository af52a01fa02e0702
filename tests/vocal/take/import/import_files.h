#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstring>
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

// Rewrites a WAV file's RIFF and data sizes as a recorder that never finished its header leaves
// them. False when the file has no data chunk.
inline bool setWavSizes (const juce::File& file, std::uint32_t riffSize, std::uint32_t dataSize)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes)) return false;
    auto* b = static_cast<std::uint8_t*> (bytes.getData());
    const auto put = [b] (size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (size_t)i] = (std::uint8_t) (v >> (8 * i));
    };
    for (size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        if (std::memcmp (b + pos, "data", 4) == 0)
        {
            put (4, riffSize);
            put (pos + 4, dataSize);
            return file.replaceWithData (bytes.getData(), bytes.getSize());
        }
        const size_t length = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | (size_t)b[pos + 7] << 24;
        pos += 8 + length + (length & 1);
    }
    return false;
}
} // namespace trobe::test
