#include <gtest/gtest.h>

#include "ui/chooser_words.h"

namespace chooser_words_test
{
namespace
{
juce::StringArray texts (juce::Component& c)
{
    juce::StringArray out;
    if (auto* b = dynamic_cast<juce::Button*> (&c)) out.add (b->getButtonText());
    if (auto* l = dynamic_cast<juce::Label*> (&c)) out.add (l->getText());
    if (auto* t = dynamic_cast<juce::TextEditor*> (&c)) out.add ("box:" + t->getText());
    for (auto* child : c.getChildren())
        out.addArray (texts (*child));
    return out;
}

// JUCE's own chooser, as it shows where the system has no dialog: built for a French window it
// reads in French, and the next one built for an English window reads in English again.
juce::StringArray chooserTexts (bool french)
{
    const trobe::ui::ChooserWords words (french);
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode |
                                            juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    juce::Component parent; // a parent keeps the dialog off the desktop
    juce::FileChooserDialogBox box ("Ta voix", {}, browser, false, juce::Colours::black, &parent);
    return texts (box);
}

TEST (ChooserWords, JucesChooserSpeaksTheWindowsLanguage)
{
    const auto fr = chooserTexts (true);
    for (const char* word : {"Ouvrir", "Annuler", "Nom"})
        EXPECT_TRUE (fr.contains (juce::String::fromUTF8 (word))) << word << " in " << fr.joinIntoString ("|");
    for (const char* word : {"Open", "Cancel", "file:"})
        EXPECT_FALSE (fr.contains (word)) << word;

    const auto en = chooserTexts (false);
    for (const char* word : {"Open", "Cancel", "file:"})
        EXPECT_TRUE (en.contains (word)) << word << " in " << en.joinIntoString ("|");
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr) << "nothing left behind";
}

// JUCE lays its browser out for its English words: each French one must still fit its label, as
// the label next to the file box gets the 40 px left of the box.
TEST (ChooserWords, EachFrenchWordFitsItsLabel)
{
    const trobe::ui::ChooserWords words (true);
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode |
                                            juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    browser.setSize (600, 400);
    int labels = 0;
    std::function<void (juce::Component&)> check = [&] (juce::Component& c)
    {
        if (auto* l = dynamic_cast<juce::Label*> (&c); l != nullptr && l->isVisible() && l->getText().isNotEmpty())
        {
            ++labels;
            const auto needs =
                l->getFont().getStringWidthFloat (l->getText()) + (float)l->getBorderSize().getLeftAndRight();
            EXPECT_LE (needs, (float)l->getWidth() + 0.5f) << l->getText();
        }
        for (auto* child : c.getChildren())
            check (*child);
    };
    check (browser);
    EXPECT_GE (labels, 1) << "the file box's label";
}

// A chooser opened on a folder the system never made (a fresh account's Music folder) reads from
// the home folder with its file box empty, not with the folder's name as the file to open.
TEST (ChooserWords, AChooserOpensOnAFolderThatExists)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto missing = temp.getNonexistentChildFile ("Musique", "");
    struct Case
    {
        const char* name;
        juce::File wanted, opens;
    };
    const Case cases[]{
        {"a folder that exists", temp, temp},
        {"a folder never made", missing, home},
        {"no folder", juce::File(), home},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = trobe::ui::chooserStart (c.wanted);
        EXPECT_EQ (start, c.opens);
        juce::FileBrowserComponent browser (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, start, nullptr, nullptr);
        EXPECT_EQ (browser.getRoot(), c.opens);
        EXPECT_TRUE (texts (browser).contains ("box:")) << texts (browser).joinIntoString ("|");
    }
}
} // namespace
} // namespace chooser_words_test
