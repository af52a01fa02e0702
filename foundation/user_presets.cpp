/*
 * Stores parameter values as JSON presets in a per-product folder and brings them back. Values are
 * written in plain units under their parameter IDs and normalised again on load. An imported file
 * is checked, stripped of its product tag and copied into the folder under a free name; it changes
 * no parameter until load is called for it. Names and subfolders are reduced to legal file names
 * before they form a path.
 */
#include "foundation/user_presets.h"

#include <cmath>

#include "foundation/json_file.h"
#include "foundation/processor_base.h"
#include "foundation/texts.h"

namespace trobe
{
namespace
{
// Parameters left out of exports, and of saves that give no ID list. load does not consult this
// list, so a file that does contain one of these keys sets that parameter.
constexpr const char* instanceSettings[] = {"bypass", "voix_hz", "duck", "duck_depth", "key",
                                            "scale",  "notes",   "solo", "role",       "link_amt"};

// Visits the parameters in the processor's order and skips those without a range, since the
// callers need conversion between plain and normalised values.
template <typename Fn> void forEachRanged (ProcessorBase& p, Fn&& fn)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param)) fn (*ranged);
}

float plainValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

// A preset value: numbers, booleans and numeric texts; anything else is ignored.
bool presetNumber (const juce::var& v, float& out)
{
    if (v.isVoid() || v.isUndefined() || v.isObject() || v.isArray() || v.isMethod() || v.isBinaryData()) return false;
    const auto d = (double)v;
    if (!std::isfinite (d)) return false;
    out = (float)d;
    return true;
}

bool onlyDots (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly (".");
}
} // namespace

juce::String UserPresets::legalName (const juce::String& name)
{
    return juce::File::createLegalFileName (name.trim());
}

bool UserPresets::isInstanceSetting (const juce::String& paramId)
{
    for (auto* id : instanceSettings)
        if (paramId == id) return true;
    return false;
}

// Both the preset folder's name and the "_plugin" tag come from this word, so changing it hides
// existing presets and makes earlier exports fail the import check.
juce::String UserPresets::productWord() const
{
    return stripBrandPrefix (proc.getName());
}

juce::File UserPresets::folder (const juce::String& subfolder) const
{
    const auto root =
        dataFolder().getChildFile ("presets").getChildFile (juce::File::createLegalFileName ("Kavro " + productWord()));
    if (subfolder.isEmpty()) return root;
    // "..", "/x" or "a/../../b" must not climb out: slashes go, and a name of dots is refused.
    const auto sub = legalName (subfolder);
    // Cleaning turns "a/../../b" into the single name "a....b", an ordinary child folder, but
    // leaves ".." as it is, hence the separate dots test. The empty File returned here is the
    // refusal value that callers compare against.
    if (sub.isEmpty() || onlyDots (sub)) return {};
    const auto dir = root.getChildFile (sub);
    return dir.isAChildOf (root) ? dir : juce::File();
}

juce::StringArray UserPresets::names (const juce::String& subfolder) const
{
    juce::StringArray result;
    const auto dir = folder (subfolder);
    // A folder that does not exist yet simply yields an empty list.
    if (dir == juce::File() || !dir.isDirectory()) return result;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.json"))
        result.add (f.getFileNameWithoutExtension());
    result.sortNatural();
    return result;
}

bool UserPresets::save (const juce::String& name, const juce::String& subfolder, const juce::StringArray& ids) const
{
    const auto fileName = legalName (name);
    const auto dir = folder (subfolder);
    if (fileName.isEmpty() || dir == juce::File()) return false;

    auto* obj = new juce::DynamicObject();
    // The var takes shared ownership of the object, so obj stays valid as long as preset lives and
    // needs no delete.
    juce::var preset (obj);
    forEachRanged (proc,
                   [&] (juce::RangedAudioParameter& p)
                   {
                       // An explicit ID list overrides the instance-setting exclusion: naming
                       // "key" in ids saves it, while an empty list leaves it out.
                       const bool take = ids.isEmpty() ? !isInstanceSetting (p.paramID) : ids.contains (p.paramID);
                       if (take) obj->setProperty (p.paramID, (double)plainValue (p));
                   });
    return JsonFile::writeReplacing (dir.getChildFile (fileName + ".json"), preset);
}

bool UserPresets::load (const juce::String& name, const juce::String& subfolder) const
{
    const auto fileName = juce::File::createLegalFileName (name);
    const auto dir = folder (subfolder);
    if (fileName.isEmpty() || dir == juce::File()) return false;
    const auto file = dir.getChildFile (fileName + ".json");
    if (!file.existsAsFile()) return false;
    bool isObject = false;
    const auto preset = JsonFile::readObject (file, &isObject);
    if (!isObject) return false;

    forEachRanged (proc,
                   [&] (juce::RangedAudioParameter& p)
                   {
                       float v = 0.0f;
                       // A parameter the file does not mention, or gives an unusable value for,
                       // keeps its current setting, so a partial preset changes only what it
                       // contains.
                       if (!preset.hasProperty (p.paramID) || !presetNumber (preset[p.paramID.toRawUTF8()], v)) return;
                       // The gesture pair lets the host treat each change as one complete edit.
                       p.beginChangeGesture();
                       p.setValueNotifyingHost (p.convertTo0to1 (v));
                       p.endChangeGesture();
                   });
    // Called once, after every parameter has been visited, so the processor sees the complete
    // preset.
    proc.userPresetLoaded();
    return true;
}

juce::String UserPresets::importFile (const juce::File& source, juce::String& error) const
{
    bool isObject = false;
    auto preset = JsonFile::readObject (source, &isObject);
    if (!isObject)
    {
        error = "notpreset";
        return {};
    }
    auto* obj = preset.getDynamicObject();
    // The tag is optional: files written by save carry none and are judged by their keys alone.
    if (obj->hasProperty ("_plugin"))
    {
        const auto from = obj->getProperty ("_plugin").toString();
        if (from != productWord())
        {
            error = "otherplugin:" + from;
            return {};
        }
    }
    int known = 0;
    // One matching parameter ID is enough to accept the file. Unknown keys are kept in the copy
    // and ignored by load.
    forEachRanged (proc, [&] (juce::RangedAudioParameter& p) { known += obj->hasProperty (p.paramID) ? 1 : 0; });
    if (known == 0)
    {
        error = "notpreset";
        return {};
    }
    obj->removeProperty ("_plugin");

    auto base = legalName (source.getFileNameWithoutExtension());
    if (base.isEmpty()) base = "Preset";
    const auto dir = folder();
    auto name = base;
    // Existing presets are never overwritten by an import: if "Lead" is taken, "Lead (2)" is
    // tried, then "Lead (3)", up to "Lead (9999)" before giving up.
    for (int n = 2; dir.getChildFile (name + ".json").existsAsFile(); ++n)
    {
        if (n > 9999)
        {
            error = "write";
            return {};
        }
        name = base + " (" + juce::String (n) + ")";
    }
    if (!JsonFile::writeReplacing (dir.getChildFile (name + ".json"), preset))
    {
        error = "write";
        return {};
    }
    return name;
}

bool UserPresets::exportFile (const juce::File& target) const
{
    auto* obj = new juce::DynamicObject();
    juce::var preset (obj);
    obj->setProperty ("_plugin", productWord());
    forEachRanged (proc,
                   [&] (juce::RangedAudioParameter& p)
                   {
                       // Unlike save, an export also leaves out IDs starting with "fl_".
                       if (!isInstanceSetting (p.paramID) && !p.paramID.startsWith ("fl_"))
                           obj->setProperty (p.paramID, (double)plainValue (p));
                   });
    return JsonFile::writeReplacing (target, preset);
}
} // namespace trobe
