// Files dragged onto Tavine's panel, through the editor the plug-in opens: which file of a drop
// is taken, where dropped MIDI notes land on the host timeline, what a refused file leaves
// alone, and the drop hint.
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_signals.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/take/import/import_files.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_texts.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/voix_editor.h"

#include <functional>
#include <memory>
#include <vector>

namespace panel_file_drop_test
{
namespace
{
// Shared by the parked host and prepareToPlay. The head turns samples into quarter notes with this
// rate, so the two must agree or its sample and quarter-note positions would name different
// places.
constexpr double kRate = 48000.0;
// At 120 BPM and 48 kHz a quarter note is 24,000 samples, so one tick is 50 samples.
constexpr int kTpq = 480;

// A stopped host parked at a sample position (negative in a pre-roll).
struct ParkedHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (false);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature{numerator, denominator});
        info.setTimeInSamples (samples);
        // Derived from the sample position so the two can't disagree: 96,000 samples is 2 s, which
        // at 120 BPM is 4 quarter notes. A negative position gives a negative value.
        info.setPpqPosition ((double)samples / kRate * bpm / 60.0);
        return info;
    }
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    std::int64_t samples = 0;
};

struct Key
{
    // Both times are absolute ticks from the start of the clip; offTick is where the note ends,
    // not how long it lasts.
    int onTick, offTick, note;
};

bool waitFor (const std::function<bool()>& done)
{
    return trobe::test::waitUntil (done); // a loaded machine only waits longer
}

class PanelFileDrop : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        // Comes first because the profile path below is built from root.
        TempDataDir::SetUp();
        // Keeps the tuner's own search for vocal files out of the user's recent files.
        profile = std::make_unique<trobe::test::ScopedEnv> ("KAVRO_PROFILE_DIR",
                                                            root.getChildFile ("home").getFullPathName().toStdString());
        installVoixEditor();
    }

    void TearDown() override
    {
        // A JUCE editor reports to its processor while it is destroyed, so it goes before the
        // processor. The environment override is lifted only once no tuner is left to read it.
        editor.reset();
        proc.reset();
        profile.reset();
        TempDataDir::TearDown();
    }

    // A processor prepared at 48 kHz that has seen one block of `head`, with its editor open and
    // the choir off.
    OrvanPanel& open (const ParkedHead& head = {}, bool prepared = true)
    {
        // A test may call open() several times. The old editor has to go before the assignment
        // below destroys its processor, and a panel reference from an earlier call is dead from
        // here on.
        editor.reset();
        proc = std::make_unique<VoixProcessor>();
        if (prepared)
        {
            // setPlayHead wants a non-const pointer, but the head is only read through its const
            // getPosition. The default head is a temporary that ends with the caller's statement,
            // which is why the pointer is cleared again before returning.
            proc->setPlayHead (const_cast<ParkedHead*> (&head));
            proc->prepareToPlay (kRate, 512);
            // JUCE passes input and output in one buffer, so it needs as many channels as the
            // larger side.
            juce::AudioBuffer<float> buffer (
                std::max (proc->getTotalNumInputChannels(), proc->getTotalNumOutputChannels()), 512);
            buffer.clear();
            juce::MidiBuffer midi;
            // The processor learns the host position from this block, and it is kept after the
            // head is taken away.
            proc->processBlock (buffer, midi);
            proc->setPlayHead (nullptr);
        }
        // Both values differ from what an accepted MIDI drop sets (on, and 7), so a drop that
        // touches them shows up and a refused one can be told apart.
        setPlain ("choir_on", 0.0f);
        setPlain ("ch_harmony", 0.0f);
        // The caller owns what createEditor returns, so the pointer goes straight into the
        // unique_ptr; the cast is needed to reach panel().
        editor.reset (dynamic_cast<VoixEditor*> (proc->createEditor()));
        EXPECT_NE (editor, nullptr);
        return editor->panel();
    }

    // Takes the value in the parameter's own units and normalises it for the host call, so 2.0f
    // for ch_harmony means 2, not a fraction. A missing id ends only this helper, although the
    // test is marked as failed.
    void setPlain (const char* id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    trobe::TakeTuner& tuner() { return *proc->takeTuner(); }

    // Returns a copy taken under the tuner's lock, so the checks can index the notes without
    // holding it.
    std::vector<trobe::TakeTuner::MidiNote> notes()
    {
        const juce::ScopedLock sl (tuner().midiLock);
        return tuner().midiNotes;
    }

    // What a drop may change, to compare before and after.
    struct Seen
    {
        // The defaulted comparison covers every member, so a field added here is compared as soon
        // as seen() fills it. Exact float comparison is fine: both sides are read from the same
        // parameter, and an untouched one gives the same bits.
        std::vector<std::int64_t> starts;
        std::int64_t loopStart = 0, loopLength = 0;
        int count = 0, page = -1;
        float choirOn = 0.0f, harmony = 0.0f;
        bool operator== (const Seen&) const = default;
    };
    Seen seen()
    {
        Seen s;
        for (const auto& n : notes())
            s.starts.push_back (n.start);
        s.loopStart = tuner().midiLoopOffset.load();
        s.loopLength = tuner().midiLoopPeriod.load();
        // Read separately from the list of starts, so a count that changes without the notes is
        // noticed too.
        s.count = tuner().midiNoteCount();
        s.page = editor->panel().currentPage;
        s.choirOn = proc->paramValue ("choir_on");
        s.harmony = proc->paramValue ("ch_harmony");
        return s;
    }

    // A drag that enters the panel and drops there, as JUCE delivers it.
    static void drop (OrvanPanel& panel, const juce::StringArray& files)
    {
        // JUCE does not deliver a drop to a target that declined the files, so a declined list
        // stops here and the hint checks are skipped.
        if (!panel.isInterestedInFileDrag (files)) return;
        panel.fileDragEnter (files, 500, 400);
        EXPECT_TRUE (panel.dropHover);
        panel.filesDropped (files, 500, 400);
        EXPECT_FALSE (panel.dropHover) << "the hint goes with the drop";
    }

    juce::String midiFile (const char* name, const std::vector<Key>& keys, bool smpte = false)
    {
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (kTpq);
        // Set last because the file holds one time format and the later call wins. 25 frames of 40
        // ticks make 1,000 ticks a second, with no link to the tempo.
        if (smpte) mf.setSmpteTimeFormat (25, 40);
        juce::MidiMessageSequence seq;
        for (const auto& k : keys)
        {
            seq.addEvent (juce::MidiMessage::noteOn (1, k.note, (juce::uint8)100), k.onTick);
            // addEvent keeps the sequence sorted by time, so keys may overlap or come in any
            // order.
            seq.addEvent (juce::MidiMessage::noteOff (1, k.note), k.offTick);
        }
        mf.addTrack (seq);
        const auto f = root.getChildFile (name);
        // FileOutputStream continues at the end of an existing file; without the delete, writing
        // the same name twice would leave the old bytes in front.
        f.deleteFile();
        juce::FileOutputStream out (f);
        EXPECT_TRUE (mf.writeTo (out));
        return f.getFullPathName();
    }

    // One bar of 4/4: three notes from tick 0 to the bar line.
    juce::String oneBar (const char* name = "choir.mid", int firstNote = 60)
    {
        // Two quarters and a half note, 1,920 ticks in all. The pitches are firstNote, +4 and +7,
        // so a test can tell by the first note which of two files was taken.
        return midiFile (name, {{0, 480, firstNote}, {480, 960, firstNote + 4}, {960, 1920, firstNote + 7}});
    }

    juce::String voiceFile()
    {
        const auto f = root.getChildFile ("voice.wav");
        EXPECT_TRUE (trobe::test::writeAudio (f, kRate, {trobe::testsig::sungPhrase (kRate).audio}, 24));
        return f.getFullPathName();
    }

    // Members are destroyed in reverse order, so this declaration order gives the same sequence as
    // TearDown: editor, processor, environment.
    std::unique_ptr<trobe::test::ScopedEnv> profile;
    std::unique_ptr<VoixProcessor> proc;
    std::unique_ptr<VoixEditor> editor;
};

TEST_F (PanelFileDrop, TakesTheFirstMidiFileElseTheFirstAudioFile)
{
    enum class Took
    {
        midi,
        audio,
        nothing
    };
    struct Case
    {
        const char* name;
        std::vector<juce::String> files;
        Took took;
        int firstNote; // of the imported MIDI
    };
    const auto choir = oneBar();
    // The same content under a capital name, so the row that uses it tests only the case of the
    // extension.
    const auto upper = root.getChildFile ("CHOIR.MID");
    ASSERT_TRUE (juce::File (choir).copyFileTo (upper));
    const auto second = oneBar ("second.mid", 72);
    const auto voice = voiceFile();
    const auto text = root.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("la la la"));

    const Case cases[]{
        {"MIDI only", {choir}, Took::midi, 60},
        {"MIDI named in capitals", {upper.getFullPathName()}, Took::midi, 60},
        {"two MIDI files: the first in the list", {second, choir}, Took::midi, 72},
        {"audio listed before MIDI: only the MIDI", {voice, choir}, Took::midi, 60},
        {"audio only", {voice}, Took::audio, 0},
        {"unknown extension before audio", {text.getFullPathName(), voice}, Took::audio, 0},
        {"unknown extension only", {text.getFullPathName()}, Took::nothing, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor for each row, so notes, page or a take from the row before can't make
        // this one pass.
        auto& panel = open();
        juce::StringArray files;
        for (const auto& f : c.files)
            files.add (f);
        EXPECT_EQ (panel.isInterestedInFileDrag (files), c.took != Took::nothing);
        const auto before = seen();
        drop (panel, files);

        if (c.took == Took::midi)
        {
            const auto n = notes();
            ASSERT_EQ (n.size(), 3u);
            // Host stopped at 0, 120 BPM, 4/4, 48 kHz: the bar is 96,000 samples.
            EXPECT_EQ (n[0].start, 0);
            // The pitch tells the files apart: 60 comes from choir.mid or its copy, 72 from
            // second.mid.
            EXPECT_EQ (n[0].note, c.firstNote);
            EXPECT_EQ (n[0].pass, -1);
            EXPECT_EQ (n[0].passStart, 0);
            // The last note ends at tick 1,920, and 1,920 x 50 samples = 96,000, exactly the bar
            // line.
            EXPECT_EQ (n[2].end, 96000);
            EXPECT_EQ (tuner().midiNoteCount(), 3);
            EXPECT_EQ (tuner().midiLoopOffset.load(), 0);
            EXPECT_EQ (tuner().midiLoopPeriod.load(), 96000);
            EXPECT_GT (proc->paramValue ("choir_on"), 0.5f);
            EXPECT_EQ ((int)proc->paramValue ("ch_harmony"), 7);
            EXPECT_EQ (panel.currentPage, 11) << "the Choir page";
        }
        else
        {
            // Checked for audio as well: handing a recording to the tuner must not disturb notes
            // already imported, the choir or the open page.
            EXPECT_EQ (seen(), before) << "no notes, parameters or page";
        }

        if (c.took == Took::audio)
        {
            // The tuner's worker reads the file as it reads one chosen in the take editor.
            ASSERT_TRUE (waitFor ([&] { return tuner().analysedTake() != nullptr && tuner().status.load() == 4; }));
            EXPECT_EQ (tuner().statusText (false), trobe::taketext::fileAnalysed);
            // The panel's status lines say it too, not a take ready to play.
            EXPECT_TRUE (proc->statusText (false).contains (trobe::taketext::fileAnalysed));
            EXPECT_TRUE (proc->statusText (true).contains (trobe::taketext::frenchFor (trobe::taketext::fileAnalysed)));
        }
        else
        {
            // An audio file the tuner was handed would be reading by now: its worker is woken.
            juce::Thread::sleep (300);
            EXPECT_EQ (tuner().analysedTake(), nullptr);
            EXPECT_NE (tuner().status.load(), 2);
            // A file wrongly handed over as audio and then rejected would also leave no take, so
            // the null check alone would not reveal it.
            EXPECT_NE (tuner().statusText (false), trobe::taketext::unreadableFile);
        }
    }
}

TEST_F (PanelFileDrop, AcceptedExtensions)
{
    struct Case
    {
        juce::StringArray files;
        bool wanted;
    };
    // The paths need not exist, since the answer rests on the names. One wanted file is enough for
    // a mixed list, only the last extension counts (a.wav.zip is refused), a bare name such as
    // "wav" has none, and an empty list is declined.
    const Case cases[]{
        {{"/v/a.wav"}, true},
        {{"/v/a.aif"}, true},
        {{"/v/a.aiff"}, true},
        {{"/v/a.flac"}, true},
        {{"/v/a.mp3"}, true},
        {{"/v/a.ogg"}, true},
        {{"/v/a.mid"}, true},
        {{"/v/a.midi"}, true},
        {{"/v/TAKE.WAV"}, true},
        {{"/v/a.txt", "/v/b.Mid"}, true},
        {{"/v/a.txt"}, false},
        {{"/v/wav"}, false},
        {{"/v/a.wav.zip"}, false},
        {{"/v/a.m4a"}, false},
        {{}, false},
    };
    // Asking about a drag drops nothing, so one unprepared panel serves all rows.
    auto& panel = open ({}, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.files.joinIntoString (" "));
        EXPECT_EQ (panel.isInterestedInFileDrag (c.files), c.wanted);
    }
}

TEST_F (PanelFileDrop, RefusedMidiChangesNothing)
{
    auto& panel = open();
    // Starts from a good import, so a refused file that cleared or replaced the existing notes
    // would be caught.
    drop (panel, {oneBar()});
    ASSERT_EQ (tuner().midiNoteCount(), 3);
    // Moves the choir, harmony and page away from what an accepted drop leaves (on, 7, page 11).
    // Otherwise a refused file that still switched them would look like no change.
    setPlain ("choir_on", 0.0f);
    setPlain ("ch_harmony", 2.0f);
    panel.showPage (3);
    // One baseline for all rows: they run on the same panel, so a change made by one row also
    // fails those after it.
    const auto before = seen();

    const auto junk = root.getChildFile ("junk.mid");
    ASSERT_TRUE (junk.replaceWithText ("not a MIDI file at all"));
    const auto empty = root.getChildFile ("empty.midi");
    ASSERT_TRUE (empty.create().wasOk());
    // A well-formed header with a time format but zero tracks, so it parses as MIDI and still
    // holds nothing to import.
    juce::MidiFile noTracks;
    noTracks.setTicksPerQuarterNote (kTpq);
    const auto bare = root.getChildFile ("bare.mid");
    {
        // The block closes the stream, so the bytes are on disk before the file is dropped.
        juce::FileOutputStream out (bare);
        ASSERT_TRUE (noTracks.writeTo (out));
    }
    // A note-on with no note-off: written by hand, since the helper pairs its notes.
    const auto unended = root.getChildFile ("open.mid");
    {
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (kTpq);
        juce::MidiMessageSequence seq;
        // Note 60 starts and is never released. The later event ends note 62, which never began,
        // so it must not be taken as the end of 60.
        seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
        seq.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8)0), 480); // velocity 0 is an off
        mf.addTrack (seq);
        juce::FileOutputStream out (unended);
        ASSERT_TRUE (mf.writeTo (out));
    }
    const auto voice = voiceFile();
    struct Case
    {
        const char* name;
        juce::StringArray files;
    };
    // gone.mid is never created. The bare "choir.mid" matches the name of the file imported above
    // but gives no folder. The last row checks that a refused MIDI file does not make the panel
    // fall back to the audio beside it.
    const Case cases[]{
        {"text named .mid", {junk.getFullPathName()}},
        {"empty file", {empty.getFullPathName()}},
        {"no track", {bare.getFullPathName()}},
        {"SMPTE time code", {midiFile ("smpte.mid", {{0, 480, 60}}, true)}},
        {"a note-on that never ends", {unended.getFullPathName()}},
        {"missing file", {root.getChildFile ("gone.mid").getFullPathName()}},
        {"relative path", {"choir.mid"}},
        {"refused MIDI beside audio: the audio is not taken either", {junk.getFullPathName(), voice}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        drop (panel, c.files);
        EXPECT_EQ (seen(), before);
    }
    // One wait for all rows is enough: had the recording in the last row been handed over, the
    // tuner's worker would have time to start on it.
    juce::Thread::sleep (300);
    EXPECT_EQ (tuner().analysedTake(), nullptr);
}

TEST_F (PanelFileDrop, TheStatusLineAnswersAMidiDropInThePanelsLanguage)
{
    const auto junk = root.getChildFile ("junk.mid");
    ASSERT_TRUE (junk.replaceWithText ("not a MIDI file at all"));
    const auto smpte = midiFile ("smpte.mid", {{0, 480, 60}}, true);
    const auto good = oneBar();
    struct Case
    {
        juce::String file;
        bool french;
        const char* line;
    };
    const Case cases[]{
        {good, false, "3 notes"},
        {junk.getFullPathName(), false, "MIDI file unreadable"},
        {junk.getFullPathName(), true, "MIDI illisible"},
        {smpte, false, "SMPTE-timed MIDI: not supported"},
        {smpte, true, "MIDI en temps SMPTE : non pris en charge"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // The order matters: the setting is written, then the cached language is forgotten, and
        // only then is the panel opened. Otherwise it could still answer in the previous row's
        // language.
        trobe::writeSetting ("lang", c.french ? "fr" : "en");
        trobe::LanguageCache::instance().forget();
        auto& panel = open();
        panel.applyLanguage();
        ASSERT_EQ (panel.french(), c.french);
        double t = 100.0;
        // Puts the panel on a hand-driven clock before the drop, so the notice is timed by t and
        // the test needs no real waiting. The lambda holds t by reference, so it must not be
        // called after this pass of the loop.
        panel.clock = [&t] { return t; };
        drop (panel, {c.file});
        EXPECT_EQ (panel.statusLineText(), c.line);
        // Both French rows write the same picture, so the one left on disk shows the SMPTE notice.
        if (c.french)
        {
            const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS);
            out.createDirectory();
            const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
            juce::FileOutputStream png (out.getChildFile ("tavine_drop_notice_fr.png"));
            // The stream opens an existing file at its end; going back to 0 and truncating
            // replaces the picture from an earlier run.
            png.setPosition (0);
            png.truncate();
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, png));
        }
        // The notice must survive 3.5 s and be gone at 4.5 s, so its display time may change
        // within those limits without breaking the test.
        t += 3.5;
        panel.tick();
        EXPECT_EQ (panel.statusLineText(), c.line) << "still shown a moment later";
        t += 1.0;
        panel.tick();
        EXPECT_NE (panel.statusLineText(), c.line) << "then the status lines come back";
        // The text itself must be cleared, not merely hidden behind the usual status lines.
        EXPECT_EQ (panel.notice, juce::String());
    }
}

TEST_F (PanelFileDrop, NotesStartAtTheBarLineNearestTheHostPosition)
{
    struct Case
    {
        const char* name;
        double bpm;
        int numerator, denominator;
        // In bars rather than samples, so each row reads the same at any tempo and metre.
        double positionBars; // where the host is parked, in bars
        double anchorBars;
    };
    // 2.5 bars lies exactly between two bar lines and goes to the later one. At -0.7 the nearest
    // bar line would be -1, but the notes must not start before 0.
    const Case cases[]{
        {"1.4 bars: back to bar 1", 120.0, 4, 4, 1.4, 1.0}, {"1.6 bars: on to bar 2", 120.0, 4, 4, 1.6, 2.0},
        {"2.5 bars: halves go up", 120.0, 4, 4, 2.5, 3.0},  {"3/4 at 100 BPM, 2.6 bars", 100.0, 3, 4, 2.6, 3.0},
        {"6/8 at 90 BPM, 0.3 bars", 90.0, 6, 8, 0.3, 0.0},  {"pre-roll before 0", 120.0, 4, 4, -0.7, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Samples in a quarter note times the quarters in a bar. 6/8 at 90 BPM: 32,000 x 3 =
        // 96,000; 3/4 at 100 BPM: 28,800 x 3 = 86,400.
        const double bar = kRate * 60.0 / c.bpm * (c.numerator * 4.0 / c.denominator);
        ParkedHead head;
        head.bpm = c.bpm;
        head.numerator = c.numerator;
        head.denominator = c.denominator;
        head.samples = (std::int64_t)std::llround (c.positionBars * bar);
        auto& panel = open (head);
        // Makes sure the processor really took the position from its one block; if not, the
        // anchors below would be measured from the wrong place.
        ASSERT_EQ (proc->hostPosition(), head.samples);

        drop (panel, {oneBar()});
        const auto anchor = (std::int64_t)std::llround (c.anchorBars * bar);
        // 50 samples at 120 BPM and 60 at 100, but 66.67 at 90, so offsets are rounded only after
        // multiplying: 480 ticks give 32,000 samples, not 480 x 67.
        const double perTick = 60.0 / c.bpm / kTpq * kRate;
        const auto n = notes();
        ASSERT_EQ (n.size(), 3u);
        EXPECT_EQ (n[0].start, anchor);
        EXPECT_EQ (n[1].start, anchor + std::llround (480 * perTick));
        EXPECT_EQ (n[2].end, anchor + std::llround (1920 * perTick));
        EXPECT_EQ (tuner().midiLoopOffset.load(), anchor);
        // Four quarter notes of the clip fill one bar of 4/4, two bars of 3/4 or 6/8.
        const int bars = c.numerator * 4 / c.denominator == 4 ? 1 : 2;
        // The loop is whole bars, not the clip's length. In 6/8 at 90 BPM the clip lasts 128,000
        // samples, but the loop runs for two bars, 192,000.
        EXPECT_EQ (tuner().midiLoopPeriod.load(), std::llround (bars * bar));
    }
}

// What the host hears of the parameters, in order.
struct HostLog : juce::AudioProcessorListener
{
    // Listens for as long as it lives, so it must be destroyed before the processor it refers to.
    // As a local of the test it is, since the fixture owns the processor.
    explicit HostLog (VoixProcessor& p) : proc (p) { proc.addListener (this); }
    ~HostLog() override { proc.removeListener (this); }
    juce::String id (int index) const
    {
        // The host reports a parameter by index; the id makes the log readable and independent of
        // parameter order. A parameter without an id is logged as "?".
        const auto* p = dynamic_cast<const juce::AudioProcessorParameterWithID*> (proc.getParameters()[index]);
        return p != nullptr ? p->paramID : juce::String ("?");
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        // The value is the normalised one, from 0 to 1, cut to four decimals so that events can be
        // compared as text.
        events.add ("set " + id (index) + " " + juce::String (v, 4));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + id (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + id (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    VoixProcessor& proc;
    juce::StringArray events;
};

TEST_F (PanelFileDrop, TheChoirIsSwitchedOnInOneGesturePerParameter)
{
    auto& panel = open ({}, false);
    const auto* harmony = proc->tree()->getParameter ("ch_harmony");
    // Normalised by the parameter itself and printed with the same four decimals as the log, so
    // the expected text holds whatever the parameter's range is.
    const auto midi = juce::String (harmony->convertTo0to1 (7.0f), 4);
    // Created after open(), whose own parameter changes would otherwise be logged.
    HostLog log (*proc);
    const auto junk = root.getChildFile ("junk.mid");
    // Begins with the chunk name of a real MIDI header, so looking at the first four bytes is not
    // enough to refuse it.
    ASSERT_TRUE (junk.replaceWithText ("MThd but not really"));
    drop (panel, {junk.getFullPathName()});
    EXPECT_TRUE (log.events.isEmpty()) << "a refused file tells the host nothing";

    drop (panel, {oneBar()});
    // The whole log is compared in order: each parameter gets one begin, one set and one end, and
    // the first gesture closes before the second begins. An extra or nested event fails.
    const juce::StringArray expected{"begin choir_on",   "set choir_on 1.0000",    "end choir_on",
                                     "begin ch_harmony", "set ch_harmony " + midi, "end ch_harmony"};
    EXPECT_EQ (log.events.joinIntoString (", "), expected.joinIntoString (", "));
}

TEST_F (PanelFileDrop, BeforeTheHostPlaysTheBarIsAt44100AndARenderIsAsked)
{
    // Not prepared: the processor has no rate yet and the tuner's worker is idle, so its render
    // request stays visible.
    auto& panel = open ({}, false);
    // Cleared first, so a request found afterwards can only have come after this point.
    tuner().fullRenderRequest = false;
    drop (panel, {oneBar()});
    EXPECT_TRUE (tuner().fullRenderRequest.load());
    EXPECT_EQ (tuner().midiLoopOffset.load(), 0);
    // With no host the bar is taken as 4/4 at 120 BPM: four quarters of 0.5 s make 2 s, and 2 x
    // 44,100 = 88,200 samples.
    EXPECT_EQ (tuner().midiLoopPeriod.load(), 88200);
    EXPECT_EQ (panel.currentPage, 11);
}

TEST_F (PanelFileDrop, EveryPartOfThePanelHandsItsDragToThePanel)
{
    auto& panel = open ({}, false);
    const auto area = panel.contentArea();
    // Points inside the content area and at fixed places across the panel, so that different child
    // components lie under the mouse.
    const juce::Point<int> points[]{
        area.getCentre(), area.getTopLeft() + juce::Point<int> (40, 60), {900, 300}, {500, 20}, {100, 760}};
    for (const auto p : points)
    {
        SCOPED_TRACE (p.toString());
        // JUCE gives the drag to the deepest interested target under the mouse.
        juce::FileDragAndDropTarget* target = nullptr;
        // Climbs from the deepest component through its parents and stops at the first that wants
        // the file. A child that accepted files itself would be found before the panel and fail
        // the check.
        for (auto* c = panel.getComponentAt (p); c != nullptr && target == nullptr; c = c->getParentComponent())
            if (auto* t = dynamic_cast<juce::FileDragAndDropTarget*> (c);
                t != nullptr && t->isInterestedInFileDrag ({"/v/a.wav"}))
                target = t;
        EXPECT_EQ (target, static_cast<juce::FileDragAndDropTarget*> (&panel))
            << (target ? typeid (*target).name() : "none");
    }
}

TEST_F (PanelFileDrop, HintCoversTheContentWhileFilesAreOverThePanel)
{
    using trobe::ui::Colour;
    // The theme is fixed before any drawing, because the accent colour looked up below has to be
    // the one the panel was painted with.
    trobe::ui::applyTheme (0);
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS);
    out.createDirectory();
    for (bool french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        trobe::writeSetting ("lang", french ? "fr" : "en");
        trobe::LanguageCache::instance().forget();
        auto& panel = open ({}, false);
        panel.applyLanguage();
        ASSERT_EQ (panel.french(), french);
        // Taken before the drag enters, as the reference for every pixel comparison below.
        const auto plain = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

        const juce::StringArray files{"/v/take.wav"};
        panel.fileDragEnter (files, 10, 10);
        ASSERT_TRUE (panel.dropHover);
        const auto hint = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        {
            juce::FileOutputStream png (
                out.getChildFile (juce::String ("tavine_drop_hint_") + (french ? "fr" : "en") + ".png"));
            png.setPosition (0);
            png.truncate();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (hint, png));
        }

        const auto c = panel.contentArea();
        ASSERT_FALSE (c.isEmpty());
        // The content is darkened under the hint, its frame is drawn in the accent colour.
        const auto inside = c.getTopLeft() + juce::Point<int> (30, c.getHeight() - 30);
        // The sample point, 30 pixels in from the left and bottom edges, stays clear of the strip
        // where the frame is sought. A brightness of 0.8 must fall below 0.42; the extra 0.02 lets
        // content that was already black pass.
        EXPECT_LT (hint.getPixelAt (inside.x, inside.y).getBrightness(),
                   plain.getPixelAt (inside.x, inside.y).getBrightness() * 0.5f + 0.02f);
        const auto accent = trobe::ui::palette (Colour::accent);
        // Counts accent pixels in a strip six pixels wide, leaving out 40 rows at each end to
        // avoid the corners. For content 600 high that is 520 rows and more than 500 hits are
        // needed, so even a one-pixel line passes if it is nearly unbroken.
        int framed = 0;
        for (int y = c.getY() + 40; y < c.getBottom() - 40; ++y)
            for (int x = c.getX() + 4; x <= c.getX() + 9; ++x)
            {
                const auto px = hint.getPixelAt (x, y);
                framed += std::abs (px.getRed() - accent.getRed()) < 30 &&
                          std::abs (px.getGreen() - accent.getGreen()) < 30 &&
                          std::abs (px.getBlue() - accent.getBlue()) < 30;
            }
        EXPECT_GT (framed, c.getHeight() - 100) << "the accent frame runs down the left side";
        // The title in the accent colour on the middle line of the content.
        int titleInk = 0;
        for (int x = c.getX(); x < c.getRight(); ++x)
            for (int y = c.getCentreY() - 30; y < c.getCentreY(); ++y)
            {
                const auto px = hint.getPixelAt (x, y);
                titleInk += std::abs (px.getRed() - accent.getRed()) < 40 &&
                            std::abs (px.getGreen() - accent.getGreen()) < 40 &&
                            std::abs (px.getBlue() - accent.getBlue()) < 40;
            }
        EXPECT_GT (titleInk, 200);
        // Outside the content nothing changes: the left column and the top rows stay visible.
        for (const auto p : {juce::Point<int> (c.getX() - 100, c.getCentreY()), juce::Point<int> (500, 40),
                             juce::Point<int> (c.getX() + 20, c.getY() - 20)})
            EXPECT_EQ (hint.getPixelAt (p.x, p.y), plain.getPixelAt (p.x, p.y)) << p.toString();

        panel.fileDragExit (files);
        EXPECT_FALSE (panel.dropHover);
        const auto after = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        // Leaving without a drop must bring the original picture back, so the hint may not depend
        // on filesDropped to go away.
        EXPECT_EQ (after.getPixelAt (inside.x, inside.y), plain.getPixelAt (inside.x, inside.y));
    }
}
} // namespace
} // namespace panel_file_drop_test
