/*
 * Puts French words into JUCE's file browser through the process-wide translation mapping, which
 * lasts as long as the ChooserWords object that installed it. The same code picks a start folder
 * that exists.
 */
#include "ui/chooser_words.h"

namespace trobe::ui
{
// Each key must match JUCE's English text exactly, and FLNM must survive translation because JUCE
// replaces it with the file name. Some strings are split after an escape, since a following "c" or
// "e" would be read as another hex digit.
juce::String ChooserWords::frenchMapping()
{
    // The words of juce::FileBrowserComponent, FileChooserDialogBox and FileSearchPathListComponent.
    static const char* const pairs[][2] = {
        {"Open", "Ouvrir"},
        {"Save", "Enregistrer"},
        {"Choose", "Choisir"},
        {"Cancel", "Annuler"},
        {"file:", "Nom"}, // JUCE leaves this label 40 px left of the box: "fichier :" was cut
        {"Go up to parent directory", "Dossier parent"},
        {"(no recently selected files)", "(aucun fichier r\xc3\xa9"
                                         "cent)"},
        {"New Folder", "Nouveau dossier"},
        {"Create Folder", "Cr\xc3\xa9"
                          "er le dossier"},
        {"Please enter the name for the folder", "Nom du nouveau dossier"},
        {"Couldn't create the folder!", "Impossible de cr\xc3\xa9"
                                        "er le dossier !"},
        {"File already exists", "Le fichier existe d\xc3\xa9j\xc3\xa0"},
        {"There's already a file called: FLNM", "Un fichier porte d\xc3\xa9j\xc3\xa0 ce nom : FLNM"},
        {"Are you sure you want to overwrite it?", "Le remplacer ?"},
        {"Overwrite", "Remplacer"},
        {"Home folder", "Dossier personnel"},
        {"Desktop", "Bureau"},
        {"Documents", "Documents"},
        {"Music", "Musique"},
        {"Pictures", "Images"},
        {"Hard Drive", "Disque dur"},
        {"CD/DVD drive", "Lecteur CD/DVD"},
    };
    juce::String text ("language: French\n");
    for (const auto& p : pairs)
        text << "\"" << p[0] << "\" = \"" << juce::String::fromUTF8 (p[1]) << "\"\n";
    return text;
}

ChooserWords::ChooserWords (bool french)
{
    // A second French object made while one is alive also stops here, so its destructor leaves the
    // first one's mapping in place.
    if (!french || juce::LocalisedStrings::getCurrentMappings() != nullptr)
        return; // a mapping someone else installed stays theirs
    // JUCE takes ownership of the new object and deletes it when the mapping is replaced or
    // cleared.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (frenchMapping(), false));
    installed = true;
}

ChooserWords::~ChooserWords()
{
    if (installed) juce::LocalisedStrings::setCurrentMappings (nullptr);
}

juce::File chooserStart (const juce::File& wanted)
{
    // A path to an ordinary file also falls back to the home folder.
    return wanted.isDirectory() ? wanted : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace trobe::ui
