/*
 * Reads JSON object files with limits on size and nesting, and writes them through a temporary
 * file. readObject passes the file's text to parseObject, which measures the bracket depth before
 * JUCE's parser sees it. writeReplacing formats the value, finishes the temporary file and then
 * renames it over the target.
 */
#include "foundation/json_file.h"

#include "platform/regular_file.h"

#include <cstdio>

namespace trobe
{
namespace
{
// Bracket depth outside strings: JUCE's parser recurses per level, so a hostile file
// of nested brackets could exhaust the stack.
bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // A backslash covers just the next character, so an escaped quote does not end the
            // string and brackets after it are still not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit) return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
} // namespace

bool JsonFile::parseObject (const juce::String& text, juce::var& result)
{
    // Set before the checks, so that a false return still leaves the caller an empty object.
    result = juce::var (new juce::DynamicObject());
    if (text.isEmpty() || !nestingWithin (text, maxDepth)) return false;
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr) return false;
    result = parsed;
    return true;
}

juce::var JsonFile::readObject (const juce::File& file, bool* wasObject)
{
    juce::var result;
    bool ok = false;
    if (file.existsAsFile() && file.getSize() <= maxBytes)
        ok = parseObject (platform::readRegularText (file, (std::size_t) maxBytes), result);
    else
        result = juce::var (new juce::DynamicObject());
    if (wasObject != nullptr) *wasObject = ok;
    return result;
}

juce::String JsonFile::withCrLf (const juce::String& text)
{
    // Goes through plain line feeds first; replacing directly would turn an existing CR LF into CR
    // CR LF.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool JsonFile::writeReplacing (const juce::File& target, const juce::var& value)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory()) return false;
    if (target.getParentDirectory().createDirectory().failed()) return false;

    const auto text = withCrLf (juce::JSON::toString (value, false));
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the rename, which on Windows could fail on a
        // file that is still open.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (!out.openedOk()) return false;
        // JUCE opens an existing file for appending, so the position is reset and old content cut
        // off.
        out.setPosition (0);
        out.truncate();
        if (!out.writeText (text, false, false, nullptr)) return false;
        out.flush();
        if (out.getStatus().failed()) return false;
    }
    // A plain rename: JUCE's own replace deletes the target first, which loses it on a crash
    // and lets another instance read a missing file.
    return std::rename (temp.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}
} // namespace trobe
