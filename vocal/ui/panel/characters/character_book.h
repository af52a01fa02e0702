#pragma once

#include "vocal/ui/panel/characters/module_characters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>
#include <vector>

class VoixProcessor;

namespace trobe::ui
{
// Which character each module holds, applying built-in characters and the user characters kept
// as JSON files in presets/Kavro Tavine/mod_<module>/. The panel's header, menu, chevrons and
// poll all go through it; tests drive it directly. Message thread.
class CharacterBook
{
public:
    explicit CharacterBook (VoixProcessor& processor);

    // ---- built-in characters ----
    // The first built-in character the module's parameters hold exactly, or -1.
    int matching (int module) const;
    // The built-in character nearest to the current values (ties go to the lower index).
    int closest (int module) const;
    // What the header and menu treat as current; `modified` is set when none matches exactly.
    int current (int module, bool* modified = nullptr) const;
    // Applies built-in character `index` (an index out of range changes nothing).
    void apply (int module, int index);
    // The character before (-1) or after (+1) the current one, wrapping, applied.
    void step (int module, int delta);

    // ---- user characters ----
    static juce::String folderName (int module);
    static juce::String stateKey (int module); // "uchar_<module>"
    juce::StringArray userNames (int module) const;
    // The recorded user character of the module (empty when none); drops the record when its file
    // is gone, unreadable or empty. `modified`: the values no longer hold the file's.
    juce::String currentUser (int module, bool* modified = nullptr);
    // The built-in preset in force when the module holds exactly what it set (its values, defaults
    // for the rest), else -1: such a module was not changed by the user.
    int presetHeld (int module) const;
    // What the header names and the menu ticks: a built-in character, a user character, or the
    // built-in preset's own setting of the module (which no module character holds).
    struct Shown
    {
        enum Kind
        {
            builtIn,
            user,
            preset
        } kind = builtIn;
        int index = 0; // built-in character, or preset, index
        juce::String name;
        bool modified = false;
    };
    Shown shown (int module);
    // Puts the module back to what the built-in preset in force (and the role) set.
    void restorePreset (int module);
    // The header's modified mark for the module.
    bool isModified (int module);
    // The header's text: the user character's name or the built-in's English name (the preset's when
    // the module holds the built-in preset's values), " *" when modified.
    juce::String headerLabel (int module);
    // The typed name trimmed and made legal; false (nothing written) when nothing is left.
    bool saveUser (int module, const juce::String& typedName);
    bool loadUser (int module, const juce::String& name);
    // Deletes the file of that name inside the module's folder only.
    bool deleteUser (int module, const juce::String& name);
    // What a user character of the module keeps: the governed parameters, the mix, and for the EQ
    // module its 36 point parameters.
    static juce::StringArray saveList (int module);

    // ---- the character menu ----
    struct MenuContext
    {
        int module = 0;
        juce::String folder;
        juce::StringArray names;
    };
    static constexpr int saveItem = 9001, presetItem = 9002, firstUserItem = 1000, firstDeleteItem = 2000;
    juce::PopupMenu buildMenu (int module, bool french, MenuContext& context);
    // The menu's answer; false for a dismissed menu (nothing to repaint).
    bool menuResult (const MenuContext& context, int result);

    // The poll's duty: stores each module's exactly matched built-in index in its "char_" key.
    void recordMatches();

private:
    struct UserCharacter
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> values;
    };
    // Identifiers left out of every comparison of the module.
    bool skipped (int module, const juce::String& id, bool midiHarmony) const;
    void setPlain (const juce::String& id, float value) const;
    juce::File userFile (int module, const juce::String& name) const;

    VoixProcessor& proc;
    std::map<int, UserCharacter> cache;
};
} // namespace trobe::ui
