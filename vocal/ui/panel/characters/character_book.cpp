#include "vocal/ui/panel/characters/character_book.h"

#include "foundation/json_file.h"
#include "foundation/user_presets.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
juce::RangedAudioParameter* findParam (VoixProcessor& p, const juce::String& id)
{
    return p.tree()->getParameter (id);
}

// The parameter's current value, brought to a legal plain value and back to 0..1.
float currentNormalised (const juce::RangedAudioParameter& param)
{
    const auto& range = param.getNormalisableRange();
    return snappedNormalised (param, range.convertFrom0to1 (std::clamp (param.getValue(), 0.0f, 1.0f)));
}

// A recorded name read back from the state is outside input: it must already be a legal file name.
bool isLegalRecordedName (const juce::String& name)
{
    return name.isNotEmpty() && UserPresets::legalName (name) == name && !name.containsOnly (".");
}
} // namespace

CharacterBook::CharacterBook (VoixProcessor& processor) : proc (processor) {}

bool CharacterBook::skipped (int module, const juce::String& id, bool midiHarmony) const
{
    return id == moduleMixKey (module) || (midiHarmony && id == "ch_harmony");
}

int CharacterBook::matching (int module) const
{
    const auto& mc = moduleCharacters (module);
    const auto midi = proc.hasMidiHarmony();
    for (size_t i = 0; i < mc.characters.size(); ++i)
    {
        bool holds = true;
        for (const auto* id : mc.paramIds)
        {
            if (skipped (module, id, midi)) continue;
            const auto* param = findParam (proc, id);
            if (param == nullptr) continue;
            const auto want = snappedNormalised (*param, characterValue (mc.characters[i], *param, id));
            if (!(std::abs (want - currentNormalised (*param)) < 0.004f))
            {
                holds = false;
                break;
            }
        }
        if (holds) return (int) i;
    }
    return -1;
}

int CharacterBook::closest (int module) const
{
    const auto& mc = moduleCharacters (module);
    const auto midi = proc.hasMidiHarmony();
    int best = 0;
    double bestSum = 1e9;
    for (size_t i = 0; i < mc.characters.size(); ++i)
    {
        double sum = 0.0;
        for (const auto* id : mc.paramIds)
        {
            if (skipped (module, id, midi)) continue;
            const auto* param = findParam (proc, id);
            if (param == nullptr) continue;
            sum += std::abs (snappedNormalised (*param, characterValue (mc.characters[i], *param, id)) - param->getValue());
        }
        if (sum < bestSum)
        {
            bestSum = sum;
            best = (int) i;
        }
    }
    return best;
}

int CharacterBook::current (int module, bool* modified) const
{
    const auto m = matching (module);
    if (modified != nullptr) *modified = m < 0;
    if (m >= 0) return m;
    const auto stored = (int) proc.tree()->state.getProperty (juce::Identifier (charParamId (module)), -1);
    if (stored >= 0 && stored < (int) moduleCharacters (module).characters.size()) return stored;
    return closest (module);
}

void CharacterBook::setPlain (const juce::String& id, float value) const
{
    auto* param = findParam (proc, id);
    if (param == nullptr) return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (snappedNormalised (*param, value));
    param->endChangeGesture();
}

void CharacterBook::apply (int module, int index)
{
    const auto& mc = moduleCharacters (module);
    if (index < 0 || index >= (int) mc.characters.size()) return;
    const auto governed = [&mc] (const char* id)
    { return std::any_of (mc.paramIds.begin(), mc.paramIds.end(), [id] (const char* p) { return juce::String (id) == p; }); };

    auto& state = proc.tree()->state;
    const juce::Identifier key (charParamId (module));
    const auto previous = (int) state.getProperty (key, -1);
    // Extras the previous character set outside the governed list go back to their defaults.
    if (previous >= 0 && previous < (int) mc.characters.size() && previous != index)
        for (const auto& v : mc.characters[(size_t) previous].values)
            if (!governed (v.id))
                if (auto* param = findParam (proc, v.id))
                    setPlain (v.id, characterValue ({}, *param, v.id));
    state.setProperty (key, index, nullptr);

    const auto midi = proc.hasMidiHarmony();
    const auto& character = mc.characters[(size_t) index];
    for (const auto* id : mc.paramIds)
        if (auto* param = findParam (proc, id)) setPlain (id, characterValue (character, *param, id));
    for (const auto& v : character.values)
        if (!governed (v.id)) setPlain (v.id, v.value);
    // The choir keeps following the MIDI file it was given.
    if (midi) setPlain ("ch_harmony", 7.0f);
}

void CharacterBook::step (int module, int delta)
{
    const auto n = (int) moduleCharacters (module).characters.size();
    if (n <= 0) return;
    apply (module, ((current (module) + delta) % n + n) % n);
}

juce::String CharacterBook::folderName (int module)
{
    return "mod_" + juce::String (std::clamp (module, 0, 16));
}

juce::String CharacterBook::stateKey (int module)
{
    return "uchar_" + juce::String (std::clamp (module, 0, 16));
}

juce::StringArray CharacterBook::userNames (int module) const
{
    return UserPresets (proc).names (folderName (module));
}

juce::File CharacterBook::userFile (int module, const juce::String& name) const
{
    const auto dir = UserPresets (proc).folder (folderName (module));
    const auto legal = UserPresets::legalName (name);
    if (dir == juce::File() || legal.isEmpty() || legal.containsOnly (".")) return {};
    const auto file = dir.getChildFile (legal + ".json");
    return file.getParentDirectory() == dir ? file : juce::File();
}

juce::String CharacterBook::currentUser (int module, bool* modified)
{
    auto& state = proc.tree()->state;
    const juce::Identifier key (stateKey (module));
    const auto name = state.getProperty (key).toString();
    if (modified != nullptr) *modified = false;
    if (name.isEmpty()) return name;

    auto entry = cache.find (module);
    if (entry == cache.end() || entry->second.name != name)
    {
        UserCharacter read { name, {} };
        const auto file = isLegalRecordedName (name) ? userFile (module, name) : juce::File();
        bool isObject = false;
        const auto object = file.existsAsFile() ? JsonFile::readObject (file, &isObject) : juce::var();
        if (isObject)
            if (auto* o = object.getDynamicObject())
                for (const auto& member : o->getProperties())
                {
                    const auto& v = member.value;
                    if (!(v.isDouble() || v.isInt() || v.isInt64() || v.isBool())) continue;
                    const auto d = (double) v;
                    if (std::isfinite (d)) read.values.emplace_back (member.name.toString(), (float) d);
                }
        if (read.values.empty())
        {
            state.removeProperty (key, nullptr);
            return {};
        }
        entry = cache.insert_or_assign (module, std::move (read)).first;
    }

    if (modified != nullptr)
        for (const auto& [id, value] : entry->second.values)
        {
            if (id == moduleMixKey (module)) continue;
            const auto* param = findParam (proc, id);
            if (param == nullptr) continue;
            if (std::abs (snappedNormalised (*param, value) - param->getValue()) > 0.004f)
            {
                *modified = true;
                break;
            }
        }
    return name;
}

int CharacterBook::presetHeld (int module) const
{
    const auto& presets = proc.factoryPresets();
    const int index = proc.currentPresetIndex();
    if (index < 0 || index >= (int) presets.size()) return -1;
    const auto& values = presets[(size_t) index].values;
    const auto midi = proc.hasMidiHarmony();
    const auto role = (int) proc.paramValue ("role");
    for (const auto* id : moduleCharacters (module).paramIds)
    {
        if (skipped (module, id, midi)) continue;
        const auto* param = findParam (proc, id);
        if (param == nullptr) continue;
        const auto& range = param->getNormalisableRange();
        // The preset's value (a list naming a parameter twice leaves the later one), else the default.
        auto want = range.convertFrom0to1 (std::clamp (param->getDefaultValue(), 0.0f, 1.0f));
        for (const auto& v : values)
            if (juce::String (id) == v.id) want = v.value;
        // The role moves some of them from the preset's values (a Choir takes less compression).
        want = proc.roleAdjustedPlain (id, want, role);
        if (!(std::abs (snappedNormalised (*param, want) - currentNormalised (*param)) < 0.004f)) return -1;
    }
    return index;
}

void CharacterBook::restorePreset (int module)
{
    const auto& presets = proc.factoryPresets();
    const int index = proc.currentPresetIndex();
    if (index < 0 || index >= (int) presets.size()) return;
    const auto role = (int) proc.paramValue ("role");
    for (const auto* id : moduleCharacters (module).paramIds)
    {
        auto* param = findParam (proc, id);
        if (param == nullptr || skipped (module, id, proc.hasMidiHarmony())) continue;
        auto want = param->getNormalisableRange().convertFrom0to1 (std::clamp (param->getDefaultValue(), 0.0f, 1.0f));
        for (const auto& v : presets[(size_t) index].values)
            if (juce::String (id) == v.id) want = v.value;
        setPlain (id, proc.roleAdjustedPlain (id, want, role));
    }
    auto& state = proc.tree()->state;
    state.removeProperty (juce::Identifier (charParamId (module)), nullptr);
    state.removeProperty (juce::Identifier (stateKey (module)), nullptr);
}

CharacterBook::Shown CharacterBook::shown (int module)
{
    const auto builtInName = [module] (int i)
    { return juce::String (juce::CharPointer_UTF8 (moduleCharacters (module).characters[(size_t) i].name.en)); };
    const auto presetName = [this] (int i)
    { return juce::String (juce::CharPointer_UTF8 (proc.factoryPresets()[(size_t) i].nameEn)); };

    if (const auto m = matching (module); m >= 0) return {Shown::builtIn, m, builtInName (m), false};
    bool userModified = false;
    if (const auto user = currentUser (module, &userModified); user.isNotEmpty())
        return {Shown::user, -1, user, userModified};
    // Untouched since the built-in preset (and the role) set it, as in a fresh instance.
    if (const auto preset = presetHeld (module); preset >= 0) return {Shown::preset, preset, presetName (preset), false};
    // No character was chosen since the preset set the module: the user edited the preset's
    // setting, not the character nearest to it.
    if (!proc.tree()->state.hasProperty (juce::Identifier (charParamId (module))))
        if (const auto preset = proc.currentPresetIndex(); preset >= 0 && preset < (int) proc.factoryPresets().size())
            return {Shown::preset, preset, presetName (preset), true};
    const auto c = current (module);
    return {Shown::builtIn, c, builtInName (c), true};
}

bool CharacterBook::isModified (int module)
{
    return shown (module).modified;
}

juce::String CharacterBook::headerLabel (int module)
{
    const auto s = shown (module);
    return s.modified ? s.name + " *" : s.name;
}

juce::StringArray CharacterBook::saveList (int module)
{
    juce::StringArray ids;
    for (const auto* id : moduleCharacters (module).paramIds)
        ids.add (id);
    ids.addIfNotAlreadyThere (moduleMixKey (module));
    if (module == 2)
        for (int point = 1; point <= 6; ++point)
            for (const auto* suffix : { "_f", "_g", "_q", "_t", "_on", "_s" })
                ids.add ("pq" + juce::String (point) + suffix);
    return ids;
}

bool CharacterBook::saveUser (int module, const juce::String& typedName)
{
    const auto name = UserPresets::legalName (typedName);
    if (name.isEmpty() || name.containsOnly (".")) return false;
    if (!UserPresets (proc).save (name, folderName (module), saveList (module))) return false;
    cache.erase (module);
    proc.tree()->state.setProperty (juce::Identifier (stateKey (module)), name, nullptr);
    return true;
}

bool CharacterBook::loadUser (int module, const juce::String& name)
{
    if (userFile (module, name) == juce::File()) return false;
    if (!UserPresets (proc).load (name, folderName (module))) return false;
    cache.erase (module);
    proc.tree()->state.setProperty (juce::Identifier (stateKey (module)), name, nullptr);
    return true;
}

bool CharacterBook::deleteUser (int module, const juce::String& name)
{
    const auto file = userFile (module, name);
    const auto deleted = file.existsAsFile() && file.deleteFile();
    auto& state = proc.tree()->state;
    const juce::Identifier key (stateKey (module));
    if (state.getProperty (key).toString() == name) state.removeProperty (key, nullptr);
    cache.erase (module);
    return deleted;
}

juce::PopupMenu CharacterBook::buildMenu (int module, bool french, MenuContext& context)
{
    context.module = std::clamp (module, 0, 16);
    context.folder = folderName (module);
    context.names = userNames (module);
    // The menu ticks what the header names, and only that.
    const auto now = shown (module);
    const auto ticked = now.kind == Shown::builtIn ? now.index : -1;
    const auto t = [french] (const char* en, const char* fr) { return Txt { en, fr }.text (french); };

    juce::PopupMenu menu;
    if (now.kind == Shown::preset)
    {
        // The preset's own setting of the module is no module character: its own row, ticked,
        // which puts the module back to it once edited.
        menu.addItem (presetItem, now.name, true, true);
        menu.addSeparator();
    }
    const auto& mc = moduleCharacters (module);
    for (size_t i = 0; i < mc.characters.size(); ++i)
        menu.addItem ((int) i + 1, juce::String (juce::CharPointer_UTF8 (mc.characters[i].name.en)), true,
                      (int) i == ticked);
    if (!context.names.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader (t ("My presets", "Mes presets"));
        for (int i = 0; i < context.names.size(); ++i)
            menu.addItem (firstUserItem + i, context.names[i], true, now.kind == Shown::user && context.names[i] == now.name);
    }
    menu.addSeparator();
    menu.addItem (saveItem, t ("Save my settings…", "Enregistrer mes réglages…"));
    if (!context.names.isEmpty())
    {
        juce::PopupMenu remove;
        for (int i = 0; i < context.names.size(); ++i)
            remove.addItem (firstDeleteItem + i, context.names[i]);
        menu.addSubMenu (t ("Delete", "Supprimer"), remove);
    }
    return menu;
}

bool CharacterBook::menuResult (const MenuContext& context, int result)
{
    if (result <= 0) return false;
    const auto m = context.module;
    if (result == presetItem)
        restorePreset (m);
    else if (result < firstUserItem)
    {
        proc.tree()->state.removeProperty (juce::Identifier (stateKey (m)), nullptr);
        apply (m, result - 1);
    }
    else if (result < firstDeleteItem)
    {
        if (result - firstUserItem < context.names.size()) loadUser (m, context.names[result - firstUserItem]);
    }
    else if (result < 3000)
    {
        if (result - firstDeleteItem < context.names.size()) deleteUser (m, context.names[result - firstDeleteItem]);
    }
    return true;
}

void CharacterBook::recordMatches()
{
    auto& state = proc.tree()->state;
    for (int m = 0; m < 17; ++m)
    {
        const auto i = matching (m);
        const juce::Identifier key (charParamId (m));
        if (i < 0)
        {
            // A module the preset set again holds no character: its edits belong to the preset.
            if (state.hasProperty (key) && presetHeld (m) >= 0) state.removeProperty (key, nullptr);
            continue;
        }
        if ((int) state.getProperty (key, -1) != i || !state.hasProperty (key)) state.setProperty (key, i, nullptr);
    }
}
} // namespace trobe::ui
