/*
 * Checks how the voice-file search picks audio for a track name, using real files in a temporary
 * folder. Each search test lays out files with chosen ages, points the fixture's places at them
 * and compares the returned paths in order, so a change in ranking fails as surely as a change in
 * matching. The last test instead writes a settings file and reads the voice folder back from it.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/take/import/voice_file_search.h"

namespace
{
namespace vs = trobe::voicesearch;

class VoiceFileSearch : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        // Runs first because the paths below are built on the base fixture's root.
        TempDataDir::SetUp();
        places.stems = root.getChildFile ("profile/Kavro/Stems");
        places.voiceDir = root.getChildFile ("last drop");
        ASSERT_TRUE (places.stems.createDirectory().wasOk());
        ASSERT_TRUE (places.voiceDir.createDirectory().wasOk());
    }

    // A file under `folder` (created with its parents), `minutesOld` minutes old.
    juce::File file (const juce::File& folder, const juce::String& relative, int minutesOld = 0)
    {
        const auto f = folder.getChildFile (relative);
        // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (f.replaceWithText ("x"));
        // Set after the write, which would otherwise stamp the file with the current time. Larger
        // values of minutesOld rank later in results.
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutesOld));
        return f;
    }

    // Keeps the order that find returns and strips the temporary root, so expectations can be
    // written as fixed relative paths.
    juce::StringArray found (const juce::String& track) const
    {
        juce::StringArray out;
        for (const auto& f : vs::find (track, places))
            out.add (f.getRelativePathFrom (root));
        return out;
    }

    vs::Places places;
};

TEST_F (VoiceFileSearch, DepthOfEachPlace)
{
    // Stems are searched three folders down, so a/b/c matches and a/b/c/d does not. The voice
    // folder allows one: take matches, take/deeper does not.
    file (places.stems, "a/b/c/Jessy_Couplet.wav", 1);
    file (places.stems, "a/b/c/d/Jessy couplet.wav", 2);
    file (places.voiceDir, "take/jessy-couplet.flac", 3);
    file (places.voiceDir, "take/deeper/jessy couplet.ogg", 4);
    EXPECT_EQ (found ("Jessy couplet"),
               juce::StringArray ("profile/Kavro/Stems/a/b/c/Jessy_Couplet.wav", "last drop/take/jessy-couplet.flac"));
}

TEST_F (VoiceFileSearch, NamesAndExtensions)
{
    file (places.stems, "Lead (Take 2).flac", 1);
    // Matches by name, so only its extension keeps it out of the second result.
    file (places.stems, "jessy couplet.txt", 2);
    file (places.stems, "JESSY COUPLET.MP3", 3);
    file (places.stems, "Jessy.couplet.AIFF", 4);
    // Case, spaces and brackets don't count: "Lead (Take 2)" and "lead take2" compare equal.
    EXPECT_EQ (found ("lead take2"), juce::StringArray ("profile/Kavro/Stems/Lead (Take 2).flac"));
    EXPECT_EQ (found ("  Jessy Couplet "),
               juce::StringArray ("profile/Kavro/Stems/JESSY COUPLET.MP3", "profile/Kavro/Stems/Jessy.couplet.AIFF"));

    // The host's default names and very short names find nothing.
    for (const char* name : {"Insert 12", "Master", "Track 3", "Piste 4", "Current", "ab", ""})
    {
        SCOPED_TRACE (name);
        // A file with exactly this name exists, so an empty result shows the name itself was
        // refused.
        file (places.stems, juce::String (name) + ".wav");
        EXPECT_TRUE (found (name).isEmpty());
    }
}

TEST_F (VoiceFileSearch, GenericNamesOnlyInTheRecentProjectFolder)
{
    // Trailing digits keep a name generic, but a letter after them, as in vocals2b, makes it
    // specific.
    EXPECT_TRUE (vs::isGenericVocalName ("vocals2"));
    EXPECT_TRUE (vs::isGenericVocalName ("voixprincipale"));
    EXPECT_TRUE (vs::isGenericVocalName ("take123"));
    EXPECT_FALSE (vs::isGenericVocalName ("vocals2b"));
    EXPECT_FALSE (vs::isGenericVocalName ("jessy"));

    // Age zero makes this newer than both expected files, so it would come first if stems were
    // searched for generic names.
    file (places.stems, "Vocals 2.wav");
    places.recentProject = file (root, "songs/hit/hit.flp");
    file (root, "songs/hit/Audio/Vocals_2.wav", 5);
    file (root, "songs/hit/Audio/old/vocals2.wav", 6); // two levels below the project folder
    file (root, "songs/hit/Audio/old/x/vocals2.wav", 7);
    places.recentFiles.add (file (root, "edison/Vocals 2.wav"));
    EXPECT_EQ (found ("Vocals 2"),
               juce::StringArray ("songs/hit/Audio/Vocals_2.wav", "songs/hit/Audio/old/vocals2.wav"));

    // A specific name also takes the host's recent files that carry it.
    places.recentFiles.add (file (root, "edison/Jessy couplet.wav", 9));
    places.recentFiles.add (file (root, "edison/other.wav"));
    // other.wav is newer but has a different name, so being recent is not enough.
    EXPECT_EQ (found ("Jessy couplet"), juce::StringArray ("edison/Jessy couplet.wav"));
}

TEST_F (VoiceFileSearch, SixNewestOnceEach)
{
    for (int i = 0; i < 10; ++i)
        file (places.stems, "takes/" + juce::String (i) + "/jessy.wav", 10 * i + 1);
    // Each file is one folder below this place, within its depth limit. Without removing
    // duplicates the result would start 0, 0, 1, 1.
    places.voiceDir = places.stems.getChildFile ("takes"); // the same files reached twice
    const auto result = found ("Jessy");
    ASSERT_EQ (result.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (result[i], "profile/Kavro/Stems/takes/" + juce::String (i) + "/jessy.wav");
}

TEST_F (VoiceFileSearch, MissingPlacesFindNothing)
{
    places.stems = root.getChildFile ("nowhere");
    places.voiceDir = juce::File();
    places.recentProject = root.getChildFile ("gone.flp");
    places.recentFiles.add (root.getChildFile ("gone.wav"));
    EXPECT_TRUE (found ("Jessy couplet").isEmpty());
    // An existing file counts as newer than a missing one, and a missing file is not newer than an
    // existing one. This line also creates the a.wav used next.
    EXPECT_TRUE (vs::isNewerFile (file (root, "a.wav"), root.getChildFile ("missing.wav")));
    EXPECT_FALSE (vs::isNewerFile (root.getChildFile ("missing.wav"), root.getChildFile ("a.wav")));
}

TEST_F (VoiceFileSearch, UserPlacesReadTheSettings)
{
    const auto dir = root.getChildFile ("voices");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    writeText (data.getChildFile ("settings.json"), "{\"voice_dir\": \"" + dir.getFullPathName() + "\"}");
    // The file is rewritten between calls with no reset, so userPlaces has to pick up the current
    // contents every time.
    EXPECT_EQ (vs::userPlaces().voiceDir, dir);
    writeText (data.getChildFile ("settings.json"), "{\"voice_dir\": \"relative/dir\"}");
    // A relative path and malformed JSON both give an empty File, which the search accepts as a
    // place with nothing in it.
    EXPECT_EQ (vs::userPlaces().voiceDir, juce::File());
    writeText (data.getChildFile ("settings.json"), "{not json");
    EXPECT_EQ (vs::userPlaces().voiceDir, juce::File());
}
} // namespace
