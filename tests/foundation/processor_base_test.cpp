/*
 * Exercises ProcessorBase through TestProcessor: parameters, bus layouts, names and identifiers,
 * saved state, presets, snapshots, undo and the A/B slots. The state tests save one processor, or
 * build a blob by hand with blobOf, pass it to setStateInformation and read the result back
 * through plain(), which gives a parameter in its own units. Damaged blobs are made by changing
 * one part of a good one, so each case has a single reason to be refused. The deep nesting cases
 * run in child processes of this same program, chosen by an environment variable. The undo tests
 * depend on call order: pushUndo before a change, setUndoReference after it.
 */
#include <gtest/gtest.h>

#include "foundation/processor_base.h"
#include "platform/utf8_text.h"
#include "test_processor.h"

#include <cmath>
#include <set>
#include <cstdlib>
#include <string>

using trobe::ProcessorBase;
using trobe::test::TestProcessor;

namespace
{
// Without a sidechain argument the layout has a single input bus, whereas a disabled set still
// adds a second bus with no channels. A host may ask about either form, so both are tested.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out,
                                            std::optional<juce::AudioChannelSet> sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (sidechain)
        l.inputBuses.add (*sidechain);
    l.outputBuses.add (out);
    return l;
}

// A blob in the host's layout: magic, little-endian length field, text, terminator.
juce::MemoryBlock blobOf (const juce::String& xml, std::optional<std::uint32_t> lengthField = {},
                          const char* magic = "VC2!")
{
    juce::MemoryBlock b;
    b.append (magic, 4);
    // A given lengthField replaces the real byte count, so a test can make the header disagree
    // with the text. The bytes are written low end first whatever the machine: a length of 300
    // (0x012C) becomes 2C 01 00 00.
    const auto len = lengthField.value_or ((std::uint32_t) xml.getNumBytesAsUTF8());
    const std::uint8_t le[4] = { (std::uint8_t) len, (std::uint8_t) (len >> 8), (std::uint8_t) (len >> 16),
                                 (std::uint8_t) (len >> 24) };
    b.append (le, 4);
    b.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    b.append ("", 1);
    return b;
}

// The XML of what a processor saves.
std::unique_ptr<juce::XmlElement> savedXml (juce::AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// Written on one line and without the XML declaration, so the text starts directly with the root
// element.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    return blobOf (xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

// Counts gestures by parameter index. Reading a missing index through the map's operator[] gives
// 0, so a parameter that had no gesture can be checked like the others.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begun[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ended[i]; }
    std::map<int, int> begun, ended;
};
} // namespace

//==============================================================================
TEST (ProcessorBaseParams, BaseParametersComeFirstWithTheirDefaultsAndTexts)
{
    TestProcessor p;
    const auto& ps = p.getParameters();
    const char* ids[] = { "voix_hz", "bypass", "duck", "duck_depth" };
    const char* names[] = { "Voice (Hz)", "Bypass", "Duck", "Duck depth" };
    for (int i = 0; i < 4; ++i)
    {
        // The identifier and version hint are not part of the AudioProcessorParameter type that
        // getParameters() hands out, hence the cast; the assertion guards the uses below it.
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (ps[i]);
        ASSERT_NE (rp, nullptr);
        EXPECT_EQ (rp->getParameterID(), ids[i]);
        EXPECT_EQ (rp->getName (100), names[i]);
        EXPECT_EQ (rp->getVersionHint(), 1);
    }
    EXPECT_NEAR (p.plain ("voix_hz"), p.voiceHz(), 1.0e-3f);
    EXPECT_FLOAT_EQ (p.plain ("duck_depth"), 0.6f);
    EXPECT_EQ (p.getBypassParameter(), p.tree()->getParameter ("bypass"));
    EXPECT_EQ (p.getName(), "Tavine");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 4.0);
}

TEST (ProcessorBaseParams, ValueTextsAndSkew)
{
    TestProcessor p;
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    // Percentages are rounded to whole numbers (0.604 shows as 60 %) and decibels to one decimal
    // (-3.456 shows as -3.5). A parameter without a unit keeps the space after its number, as in
    // "0.50 ".
    const Case cases[] = {
        { "voix_hz", 196.6f, "196.6 Hz" }, { "duck_depth", 0.6f, "60 %" }, { "duck_depth", 0.604f, "60 %" },
        { "duck_depth", 0.0f, "0 %" },     { "duck_depth", 1.0f, "100 %" }, { "gain", -3.456f, "-3.5 dB" },
        { "out_pan", 0.5f, "0.50 " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.plain));
        auto* rp = p.tree()->getParameter (c.id);
        EXPECT_EQ (rp->getText (rp->convertTo0to1 (c.plain), 100), c.text);
    }

    // The last argument is the centre. Here 20 lies above the range, and below -1 lies under it,
    // so neither can be the control's middle. The seventh argument is the number of decimals: 2
    // gives "-3.46 dB" and 0 gives "3 ".
    auto two = trobe::range ("x", "X", -10.0f, 10.0f, 0.0f, "dB", 2, 20.0f);
    // The call goes through the AudioProcessorParameter base class, where getText is public.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*two).getText (two->convertTo0to1 (-3.456f), 100), "-3.46 dB");
    auto none = trobe::range ("y", "Y", 0.0f, 10.0f, 0.0f, "", 0, -1.0f);
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*none).getText (none->convertTo0to1 (3.0f), 100), "3 ");

    // The centre of voix_hz sits at the control's middle.
    auto* hz = dynamic_cast<juce::RangedAudioParameter*> (p.tree()->getParameter ("voix_hz"));
    // The skew that puts a centre at the middle is ln 0.5 / ln ((centre - min) / (max - min)). For
    // 60 to 800 centred on 200 that is ln 0.5 / ln (140 / 740), about 0.4163.
    EXPECT_NEAR (hz->getNormalisableRange().skew, 0.4163f, 1.0e-4f);
    EXPECT_NEAR (hz->convertFrom0to1 (0.5f), 200.0f, 0.01f);
    auto* pan = dynamic_cast<juce::RangedAudioParameter*> (p.tree()->getParameter ("out_pan"));
    EXPECT_FLOAT_EQ (pan->getNormalisableRange().skew, 1.0f);
}

// A range whose default sits at its centre (or anywhere) reads back exactly that default, and its
// centre sits exactly at the control's middle: a host must not show an untouched parameter as
// moved ("-0.0 dB", normalised 0.49999994).
TEST (ProcessorBaseParams, DefaultsAndCentresReadBackExactly)
{
    struct Case
    {
        float min, max, def, centre;
        int decimals;
    };
    // The rows mix centres equal to the default, centres beside it, one outside the range (100 for
    // -24..24) and one on the lower end (0 for 0..250). In the first row the centre 0 lies 0.6 of
    // the way up, so a plain linear law would not put it at 0.5.
    const Case cases[] = {
        { -6.0f, 4.0f, 0.0f, 0.0f, 1 },      { -10.0f, 3.0f, 0.0f, 0.0f, 1 },  { -24.0f, 24.0f, 0.0f, 100.0f, 1 },
        { 60.0f, 800.0f, 196.6f, 200.0f, 1 }, { 20.0f, 20000.0f, 1000.0f, 1000.0f, 0 },
        { 0.2f, 8.0f, 1.8f, 2.0f, 2 },       { -60.0f, 0.0f, -18.0f, -20.0f, 1 }, { 0.0f, 250.0f, 0.0f, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ".." + juce::String (c.max) + " default " + juce::String (c.def)
                      + " centre " + juce::String (c.centre));
        auto made = trobe::range ("x", "X", c.min, c.max, c.def, "dB", c.decimals, c.centre);
        juce::RangedAudioParameter* p = made.get();
        const float norm = p->getValue();
        // These comparisons are exact on purpose: a tolerance would hide the tiny drift that makes
        // a host show an untouched parameter as edited.
        EXPECT_EQ (norm, p->getDefaultValue());
        EXPECT_EQ (p->convertFrom0to1 (norm), c.def);
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.def);
        // No default in the table lies strictly between -1 and 0, so a text that starts with "-0"
        // can only be a negative zero.
        EXPECT_FALSE (p->getText (norm, 100).startsWith ("-0")) << p->getText (norm, 100);
        // A centre on an end of the range or beyond it has no place at the middle, so those rows
        // skip the two exact checks.
        if (c.min < c.centre && c.centre < c.max)
        {
            EXPECT_EQ (p->convertTo0to1 (c.centre), 0.5f);
            EXPECT_EQ (p->convertFrom0to1 (0.5f), c.centre);
        }
        // Elsewhere the law is the skewed one, monotonic and inside the range.
        float last = c.min;
        // Sixty-fourths are exact in binary, so the positions carry no rounding of their own. Each
        // value must not fall below the previous one and must convert back to the position it came
        // from.
        for (int k = 0; k <= 64; ++k)
        {
            const float v = p->convertFrom0to1 ((float) k / 64.0f);
            EXPECT_GE (v, last);
            EXPECT_NEAR (p->convertTo0to1 (v), (float) k / 64.0f, 1.0e-5f);
            last = v;
        }
        // The last step was 64/64 = 1, so last now holds the value at the top of the control,
        // which must be the maximum exactly.
        EXPECT_EQ (last, c.max);
    }
}

TEST (ProcessorBaseBuses, LayoutRules)
{
    TestProcessor p;
    using S = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool ok;
    };
    // The accepted rows have a mono or stereo input, a stereo output and a sidechain that is
    // missing, disabled, mono or stereo. Each refused row breaks one of these points and keeps the
    // others valid.
    const Case cases[] = {
        { "stereo in, stereo out, sidechain off", layoutOf (S::stereo(), S::stereo(), S::disabled()), true },
        { "mono in, sidechain off", layoutOf (S::mono(), S::stereo(), S::disabled()), true },
        { "no sidechain bus", layoutOf (S::stereo(), S::stereo(), std::nullopt), true },
        { "stereo sidechain", layoutOf (S::stereo(), S::stereo(), S::stereo()), true },
        { "mono sidechain", layoutOf (S::stereo(), S::stereo(), S::mono()), true },
        { "three-channel sidechain", layoutOf (S::stereo(), S::stereo(), S::createLCR()), false },
        { "5.1 output", layoutOf (S::stereo(), S::create5point1(), S::disabled()), false },
        { "mono output", layoutOf (S::stereo(), S::mono(), S::disabled()), false },
        { "disabled input", layoutOf (S::disabled(), S::stereo(), S::disabled()), false },
        { "quad input", layoutOf (S::quadraphonic(), S::stereo(), S::disabled()), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.ok);
    }

    // The plug-in comes up with the sidechain off.
    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Entree");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

//==============================================================================
TEST (ProcessorBaseIdentity, IdentifiersAreDistinctNonZeroAndPositive)
{
    std::set<std::uint64_t> seen;
    // Each processor is destroyed before the next is made, so the identifiers must also differ
    // over time, not just among instances that live together.
    for (int i = 0; i < 40; ++i)
    {
        TestProcessor p;
        const auto id = p.instanceId();
        EXPECT_NE (id, 0u);
        // With the top bit clear the identifier stays positive when held in a std::int64_t, and
        // with the lowest bit set it can never be 0.
        EXPECT_EQ (id >> 63, 0u);
        EXPECT_EQ (id & 1u, 1u);
        seen.insert (id);
    }
    EXPECT_EQ (seen.size(), 40u);
}

TEST (ProcessorBaseIdentity, TrackNameRules)
{
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    // This is 46 characters but 48 bytes. The limit counts bytes while substring counts
    // characters: the expected first 45 characters take 44 + 2 = 46 bytes, and the second accented
    // letter would bring them to 48, past 47.
    const juce::String accented = juce::String::repeatedString ("a", 44) + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9"));
    struct Case
    {
        const char* name;
        const char* product;
        juce::String track;
        juce::String instance;
        juce::String link;
    };
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // The cut applies to the instance name alone; the link name keeps the full track text. With
    // the 60-byte track nothing of " / Tavine" survives, since the first 47 bytes all come from
    // the track name.
    const Case cases[] = {
        { "lead", "Tavine", "Lead", "Lead / Tavine", "Lead" + dot + "Tavine" },
        { "key plug-in drops the brand", "Kavro Key", "Beat", "Beat / Kavro Key", "Beat" + dot + "Key" },
        { "60 bytes cut to 47", "Tavine", sixty, sixty.substring (0, 47), sixty + dot + "Tavine" },
        // 44 + 2 + 2 bytes: the cut may not split the second e-acute.
        { "cut keeps whole characters", "Tavine", accented, accented.substring (0, 45), accented + dot + "Tavine" },
        { "empty changes nothing", "Tavine", "", "Tavine", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p (c.product);
        juce::AudioProcessor::TrackProperties tp;
        tp.name = c.track;
        p.updateTrackProperties (tp);
        EXPECT_EQ (p.instanceName(), c.instance);
        // Measured with strlen on the UTF-8 text because the bound is in bytes; length() would
        // count characters and let accented names pass too long.
        EXPECT_LE (std::strlen (p.instanceName().toRawUTF8()), 47u);
        EXPECT_EQ (p.linkName(), c.link);
    }
}

// The key source is kept beside the live tree, which a host's preparation (off the message
// thread) must not write, and travels in the saved state as "key_source", as before.
TEST (ProcessorBaseIdentity, KeySourceNameFlagAndSavedState)
{
    const juce::String name (juce::CharPointer_UTF8 ("Beat \xc2\xb7 Key"));
    TestProcessor p;
    p.setKeySource (name);
    EXPECT_TRUE (p.hasKeySource());
    EXPECT_EQ (p.keySourceName(), name);
    EXPECT_EQ (p.keySourceSlot(), -1); // no link slot carries it
    EXPECT_FALSE (p.tree()->state.hasProperty ("key_source")) << "the live tree is left alone";

    const auto named = savedXml (p);
    ASSERT_NE (named, nullptr);
    EXPECT_EQ (named->getStringAttribute ("key_source"), name);
    TestProcessor q;
    // The two temporary blobs hold the same bytes, and both live until the call returns, so the
    // data pointer stays valid during the restore.
    q.setStateInformation (blobOf (*named).getData(), (int) blobOf (*named).getSize());
    EXPECT_EQ (q.keySourceName(), name);
    EXPECT_TRUE (q.hasKeySource());

    p.setKeySource ({});
    EXPECT_FALSE (p.hasKeySource());
    EXPECT_EQ (p.keySourceSlot(), -1);
    const auto none = savedXml (p);
    ASSERT_NE (none, nullptr);
    // q still holds the name from the first restore, so an empty result here shows that the load
    // cleared it and did not just leave it unset.
    q.setStateInformation (blobOf (*none).getData(), (int) blobOf (*none).getSize());
    EXPECT_TRUE (q.keySourceName().isEmpty()) << "a state that names no source clears it";
    EXPECT_FALSE (q.hasKeySource());

    // A state saved before any source was chosen (no property at all) names none either.
    q.setKeySource (name);
    // The root element is the one this plug-in expects, so the blob is accepted and the missing
    // attribute is the only thing under test.
    const auto bare = blobOf (juce::String ("<KavroOrvan preset=\"0\"/>"));
    q.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_FALSE (q.hasKeySource());
}

//==============================================================================
TEST (ProcessorBaseState, RoundTripRestoresParametersPropertiesAndPresetIndex)
{
    TestProcessor a;
    a.presets = { { "A", "A", {} }, { "B", "B", { { "gain", 6.0f } } } };
    // The preset goes first because applying one resets the parameters it does not name: applied
    // later, it would put mix back to its default.
    a.applyPreset (1);
    a.setPlain ("mix", 0.25f);
    a.setPlain ("bypass", 1.0f);
    a.tree()->state.setProperty ("char_rev", "Hall", nullptr);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    // Eight bytes of header and one terminator make 9, so a larger blob has at least some text in
    // it.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);

    TestProcessor b;
    // The list is not restored from the blob, and an index outside the list reads as 0, so b needs
    // the same presets before it loads.
    b.presets = a.presets;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (b.plain ("gain"), 6.0f, 1.0e-4f);
    EXPECT_NEAR (b.plain ("mix"), 0.25f, 1.0e-6f);
    EXPECT_EQ (b.plain ("bypass"), 1.0f);
    EXPECT_EQ (b.tree()->state.getProperty ("char_rev").toString(), "Hall");
    EXPECT_EQ (b.currentPresetIndex(), 1);
    EXPECT_FALSE (a.tree()->state.hasProperty ("preset")) << "the index is saved, the live tree left alone";
}

TEST (ProcessorBaseState, BadBlobsChangeNothing)
{
    TestProcessor src;
    src.setPlain ("mix", 0.9f);
    juce::MemoryBlock good;
    src.getStateInformation (good);
    // Skips the 8 header bytes and leaves out the terminator, which together account for the 9
    // bytes taken from the size.
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    juce::MemoryBlock badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 'X';
    // Replaces the name in the opening and the closing tag alike, so the text stays well formed
    // and only the root's name can be the reason to refuse it.
    const auto foreign = xml.replace ("KavroOrvan", "KavroKey");

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // The 8-byte row is a complete header with no text after it. The length 0x80000010 becomes
    // negative when read as a signed 32-bit number, so a check that only compares it with the data
    // size as an int would let it through.
    const Case cases[] = {
        { "exactly 8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "bad magic", badMagic },
        { "other plug-in's root", blobOf (foreign) },
        { "zero length field", blobOf (xml, 0u) },
        { "length field with the top bit set", blobOf (xml, 0x80000010u) },
        { "truncated text", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not XML", blobOf ("no markup here") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p;
        // A marker that no saved blob here contains: if a refused state still replaced the tree,
        // the property would be gone even with mix at its default.
        p.tree()->state.setProperty ("char_x", 1, nullptr);
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_FLOAT_EQ (p.plain ("mix"), 0.5f);
        EXPECT_TRUE (p.tree()->state.hasProperty ("char_x"));
    }
    TestProcessor p;
    // A null pointer with a positive size: the size alone must not lead to a read.
    p.setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (p.plain ("mix"), 0.5f);
}

// JUCE's XML parser recurses once per level: a state nested deeper than the plug-ins ever write
// is refused before parsing (50,000 levels overflowed the stack), with the current state kept.
// Each case runs in a fresh run of this test program (a crash or a hang there fails the case
// instead of ending the whole run).
namespace
{
struct NestedCase
{
    const char* name;
    // How many times open, and then close, is repeated inside the root element. It equals the
    // nesting depth only for rows whose open tag is left open.
    int levels;
    const char* open;
    const char* close;
    bool accepted;
};

// The root counts as a level too. With maxStateDepth - 1 nested tags the total is exactly
// maxStateDepth and is accepted; with maxStateDepth tags it is one more and is refused. The rows
// repeated four times that often show that a plain count of "<" characters would not do.
const NestedCase kNestedCases[] = {
    { "a few levels", 5, "<a>", "</a>", true },
    { "just within the limit", ProcessorBase::maxStateDepth - 1, "<a x=\"1\">", "</a>", true },
    { "self-closing tags do not nest", ProcessorBase::maxStateDepth * 4, "<a/>", "", true },
    { "markup in attributes and comments does not count", ProcessorBase::maxStateDepth * 4,
      "<!-- <a> --><b c=\"<a>\"/>", "", true },
    { "one level too deep", ProcessorBase::maxStateDepth, "<a>", "</a>", false },
    { "50,000 levels", 50000, "<a>", "</a>", false },
    { "50,000 unclosed levels", 50000, "<a>", "", false },
};

juce::String nestedState (const NestedCase& c)
{
    // The mix entry comes before the nested part and differs both from the default and from the
    // 0.9 set by the child, so the value read afterwards tells whether the state was taken or
    // refused.
    std::string xml = "<KavroOrvan><PARAM id=\"mix\" value=\"0.2\"/>";
    for (int i = 0; i < c.levels; ++i)
        xml += c.open;
    for (int i = 0; i < c.levels; ++i)
        xml += c.close;
    return juce::String (xml + "</KavroOrvan>");
}
} // namespace

// The child's side: runs the case named by TROBE_NESTED_CASE, skipped in a normal run.
TEST (ProcessorBaseState, NestedXmlCase)
{
    const char* index = std::getenv ("TROBE_NESTED_CASE");
    if (index == nullptr)
        GTEST_SKIP() << "run by DeeplyNestedXmlIsRefusedUnparsed";
    // The lookup relies on an index inside the table; the parent test passes only positions it
    // counted from kNestedCases itself.
    const auto& c = kNestedCases[std::atoi (index)];
    const auto blob = blobOf (nestedState (c));
    TestProcessor p;
    p.setPlain ("mix", 0.9f);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (p.plain ("mix"), c.accepted ? 0.2f : 0.9f, 1.0e-6f) << (c.accepted ? "not restored" : "state changed");
}

TEST (ProcessorBaseState, DeeplyNestedXmlIsRefusedUnparsed)
{
    // A run that has the variable set is already a child and must not start children of its own.
    if (std::getenv ("TROBE_NESTED_CASE") != nullptr)
        GTEST_SKIP();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (int i = 0; i < (int) std::size (kNestedCases); ++i)
    {
        SCOPED_TRACE (kNestedCases[i].name);
        // The child inherits this process's environment, so the variable is set just for the
        // start. It is removed before the assertion below can leave the test; otherwise
        // NestedXmlCase would run its case in the parent and a crash there would end the whole
        // run.
        setenv ("TROBE_NESTED_CASE", std::to_string (i).c_str(), 1);
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray { self, "--gtest_filter=ProcessorBaseState.NestedXmlCase" },
                                          juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        unsetenv ("TROBE_NESTED_CASE");
        ASSERT_TRUE (started);
        // Reading until the child closes its output comes before waiting for it: a child that
        // fills the pipe while nobody reads would block and never finish.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "hung";
        // JUCE reads a child killed by a signal as exit code 0: the child's own verdict counts.
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        // GoogleTest counts skipped tests apart from passed ones, so this line also fails if the
        // child skipped its case or the filter matched nothing.
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << "crashed\n" << output;
    }
}

// A host may set an on/off parameter to a raw value such as 0.4 (off) or 0.6 (on); JUCE keeps
// that raw value. A restore must leave every parameter reading exactly what the state holds,
// also where the state's on/off value is the same as the parameter's.
TEST (ProcessorBaseState, RestoreSetsOnOffParametersExactly)
{
    struct Case
    {
        const char* name;
        float saved; // plain 0 or 1 in the state
        float raw;   // what the host set before the restore
    };
    // The raw values are chosen on both sides of 0.5. In the first two rows the parameter already
    // reads as the saved on or off state, and a restore that skips values which look unchanged
    // would leave 0.4 or 0.6 behind.
    const Case cases[] = {
        { "off over a raw 0.4", 0.0f, 0.4f },
        { "on over a raw 0.6", 1.0f, 0.6f },
        { "on over a raw 0.4", 1.0f, 0.4f },
        { "off over a raw 0.6", 0.0f, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor src;
        for (const char* id : { "solo", "bypass" })
            src.setPlain (id, c.saved);
        juce::MemoryBlock blob;
        src.getStateInformation (blob);

        TestProcessor p;
        for (const char* id : { "solo", "bypass" })
            p.tree()->getParameter (id)->setValueNotifyingHost (c.raw);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        for (const char* id : { "solo", "bypass" })
        {
            SCOPED_TRACE (id);
            // A parameter's own value and the tree's raw value are stored apart, so both are
            // checked. For an on/off parameter the normalised and plain scales agree, so the same
            // 0 or 1 is expected from each.
            EXPECT_EQ (p.tree()->getParameter (id)->getValue(), c.saved);
            EXPECT_EQ (p.tree()->getRawParameterValue (id)->load(), c.saved);
        }
        // The same agreement is then checked for the other parameters: the normalised value must
        // be what the tree's plain value converts to, or the host and the audio code would see
        // different settings.
        for (auto* param : p.getParameters())
            if (auto* rp = dynamic_cast<juce::RangedAudioParameter*> (param))
                EXPECT_EQ (rp->getValue(), rp->convertTo0to1 (p.tree()->getRawParameterValue (rp->getParameterID())->load()))
                    << rp->getParameterID();
    }
}

TEST (ProcessorBaseState, LengthFieldBeyondTheDataParsesWhatIsThere)
{
    TestProcessor src;
    src.setPlain ("mix", 0.75f);
    juce::MemoryBlock good;
    src.getStateInformation (good);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    TestProcessor p;
    // The header claims a million bytes, far more than the blob holds. Unlike a zero length or one
    // with the top bit set, this is tolerated, with reading limited to the data present.
    const auto blob = blobOf (xml, 1000000u);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (p.plain ("mix"), 0.75f, 1.0e-6f);
}

TEST (ProcessorBaseState, MalformedTextInAStateReadsAsWellFormedText)
{
    // Bytes that are not UTF-8 in a property: JUCE would keep them and walk them later.
    TestProcessor src;
    juce::MemoryBlock good;
    src.getStateInformation (good);
    // Kept as a std::string so that the malformed bytes inserted below are stored unchanged.
    auto xml = std::string (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const auto declaration = xml.find ("?>");
    // Finds the end of the root's opening tag, so the new text becomes an attribute of the root. A
    // leading XML declaration is skipped first, because it also begins with "<" and ends with ">".
    const auto close = xml.find ('>', xml.find ('<', declaration == std::string::npos ? 0 : declaration + 2));
    ASSERT_NE (close, std::string::npos);
    xml.insert (close, std::string (" note=\"ab\xc3 \xed\xa0\x80 \xf0\"")); // cut, surrogate, cut at the end

    // Built by hand because blobOf takes a juce::String, which is not a neutral carrier for
    // malformed bytes. No terminator is added, so the text ends exactly where the blob does.
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const auto len = (std::uint32_t) xml.size();
    const std::uint8_t le[4] = { (std::uint8_t) len, (std::uint8_t) (len >> 8), (std::uint8_t) (len >> 16),
                                 (std::uint8_t) (len >> 24) };
    blob.append (le, 4);
    blob.append (xml.data(), xml.size());

    TestProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto note = p.tree()->copyState().getProperty ("note").toString();
    ASSERT_TRUE (note.startsWith ("ab")) << "the state was read";
    const auto* raw = reinterpret_cast<const unsigned char*> (note.toRawUTF8());
    const auto bytes = std::char_traits<char>::length (note.toRawUTF8());
    // Walks the text one sequence at a time, passing the bytes that remain so a sequence cut off
    // at the end is noticed. The assertion also keeps the loop going forward, since a length of 0
    // would never advance i.
    for (std::size_t i = 0; i < bytes;)
    {
        const int k = trobe::platform::utf8SequenceLength (raw + i, bytes - i);
        ASSERT_GT (k, 0) << "malformed byte at " << i;
        i += (std::size_t) k;
    }
}

TEST (ProcessorBaseState, StoredPresetIndexOutsideTheListReadsAsFirst)
{
    TestProcessor p;
    p.presets = { { "A", "A", {} }, { "B", "B", {} } };
    // The order matters because p is reused: index 1 is loaded first, so the 0 expected after 7
    // shows that a bad index replaces the old one and does not leave it standing.
    for (int stored : { 1, 7, -3 })
    {
        SCOPED_TRACE (stored);
        TestProcessor src;
        auto xml = savedXml (src);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("preset", stored);
        const auto blob = blobOf (*xml);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (p.currentPresetIndex(), stored == 1 ? 1 : 0);
    }
}

TEST (ProcessorBaseState, SplashShowsOncePerState)
{
    TestProcessor p;
    EXPECT_FALSE (*p.splashDone()); // a new state shows the splash
    // Once splashDone has answered false the tree is already marked, so the blob saved below
    // carries the mark even though this processor showed the splash.
    EXPECT_TRUE ((bool) p.tree()->state.getProperty ("splash_done"));

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    TestProcessor q;
    q.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (*q.splashDone()); // a state that has shown it never shows it again
}

//==============================================================================
TEST (ProcessorBasePresets, ApplyKeepsSkippedParametersResetsTheRestAndLastDuplicateWins)
{
    TestProcessor p;
    // The preset also names role and out_pan, with values that differ from those set by hand
    // below, so keeping the hand values proves that the skip list beats an explicit entry.
    p.presets = { { "Zero", "Zero", {} },
                  { "One", "Un",
                    { { "gain", 3.0f },
                      { "bypass", 1.0f },
                      { "role", 3.0f },
                      { "out_pan", 0.9f },
                      { "gain", -6.0f },
                      { "mode", 2.4f },
                      { "fl_fader", 0.1f },
                      { "mix", 7.0f } } } };
    // These values are moved away from what the preset or a reset would leave, wherever the
    // outcome is meant to show.
    p.setPlain ("bypass", 1.0f);
    p.setPlain ("role", 2.0f);
    p.setPlain ("out_pan", -0.5f);
    p.setPlain ("voix_hz", 300.0f);
    p.setPlain ("duck_depth", 0.2f);
    p.setPlain ("link_amt", 0.9f);
    p.setPlain ("solo", 1.0f);
    p.setPlain ("fl_fader", 0.3f);

    GestureCounter gestures;
    // Listening starts after the hand edits, so only gestures from applyPreset are counted. The
    // counter must be removed again because it is destroyed before p.
    p.addListener (&gestures);
    p.applyPreset (1);
    p.removeListener (&gestures);

    struct Case
    {
        const char* id;
        float expected;
    };
    const Case cases[] = {
        { "gain", -6.0f },      // the last entry for an id wins
        { "mode", 2.0f },       // snapped to the legal choice
        { "mix", 1.0f },        // limited to the range
        { "fl_fader", 0.1f },   // presets may set it (only undo leaves it alone)
        { "solo", 0.0f },       // not in the preset: back to its default
        { "bypass", 1.0f },     // kept
        { "role", 2.0f },       // kept
        { "out_pan", -0.5f },   // kept
        { "voix_hz", 300.0f },  // kept
        { "duck_depth", 0.2f }, // kept
        { "link_amt", 0.9f },   // kept
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_NEAR (p.plain (c.id), c.expected, 1.0e-3f);
    }
    EXPECT_EQ (p.currentPresetIndex(), 1);
    const auto saved = savedXml (p);
    ASSERT_NE (saved, nullptr);
    // The index is looked for in the saved XML because the live tree does not carry it.
    EXPECT_EQ (saved->getIntAttribute ("preset", -1), 1);
    // TestProcessor logs its two hooks in calls, so this fixes their order as well as the index
    // each one receives.
    EXPECT_EQ (p.calls, (std::vector<juce::String> { "about 1", "applied 1" }));

    // Every parameter outside the skip list got one whole gesture, changed or not.
    const auto& ps = p.getParameters();
    for (int i = 0; i < ps.size(); ++i)
    {
        const auto pid = dynamic_cast<juce::RangedAudioParameter*> (ps[i])->getParameterID();
        const bool skipped = juce::StringArray { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "out_pan" }
                                 .contains (pid);
        SCOPED_TRACE (pid);
        // gain has two entries in the preset and still gets a single gesture, so gestures belong
        // to parameters and not to entries.
        EXPECT_EQ (gestures.begun[i], skipped ? 0 : 1);
        EXPECT_EQ (gestures.ended[i], skipped ? 0 : 1);
    }
}

TEST (ProcessorBasePresets, OutOfRangeIndexDoesNothing)
{
    TestProcessor p;
    p.presets = { { "Zero", "Zero", { { "gain", 5.0f } } } };
    p.setPlain ("gain", 2.0f);
    // The list has one entry, so 1 is the first index past the end. Gain is moved to 2 beforehand,
    // which makes both a preset value of 5 and a reset visible.
    for (int i : { -1, 1, 100 })
    {
        SCOPED_TRACE (i);
        p.applyPreset (i);
        EXPECT_TRUE (p.calls.empty());
        EXPECT_NEAR (p.plain ("gain"), 2.0f, 1.0e-4f);
        EXPECT_EQ (p.currentPresetIndex(), 0);
        EXPECT_FALSE (p.tree()->state.hasProperty ("preset"));
    }
}

TEST (ProcessorBasePresets, MenuOrderGroupsByRoleAndLeavesHiddenOut)
{
    struct Case
    {
        const char* name;
        std::vector<bool> hidden;
        std::vector<int> roles;
        int roleCount;
        std::vector<int> order;
    };
    // In the second row role 0 gives index 1 (index 4 is hidden), role 1 gives 0 and 3, and the
    // rest follow in index order: 2 with role -1 and 5 with role 7, which is not among the two
    // roles. The result is 1, 0, 3, 2, 5.
    const Case cases[] = {
        { "no roles: index order without hidden", { false, true, false, false }, { 0, 0, 1, -1 }, 0, { 0, 2, 3 } },
        { "grouped by role, then the rest",
          { false, false, false, false, true, false },
          { 1, 0, -1, 1, 0, 7 },
          2,
          { 1, 0, 3, 2, 5 } },
        { "all hidden", { true, true }, { 0, 1 }, 2, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p;
        for (size_t i = 0; i < c.hidden.size(); ++i)
            p.presets.push_back ({ "P", "P", {}, c.hidden[i] });
        p.presetRoles = c.roles;
        for (int k = 0; k < c.roleCount; ++k)
            p.roles.add ("Role " + juce::String (k));
        EXPECT_EQ (p.factoryPresetOrder(), c.order);
    }
}

//==============================================================================
TEST (ProcessorBaseSnapshot, HoldsRangedParametersAndOnlyCharacterProperties)
{
    // The properties cover near misses of the two prefixes that count, "char_" and "uchar_".
    // "Char_upper" is left out because the match is case-sensitive, which leaves two properties,
    // in the order they were set.
    TestProcessor p;
    auto& st = p.tree()->state;
    st.setProperty ("char_rev", "Hall", nullptr);
    st.setProperty ("key_source", "X", nullptr);
    st.setProperty ("uchar_eq", 3, nullptr);
    st.setProperty ("Char_upper", 1, nullptr);
    st.setProperty ("preset", 2, nullptr);
    st.setProperty ("splash_done", true, nullptr);
    p.setCurrentPresetName ("Mine");

    const auto s = p.makeSnapshot();
    EXPECT_TRUE (s.valid);
    ASSERT_EQ (s.values.size(), (size_t) p.getParameters().size());
    EXPECT_EQ (s.values[0].first, "voix_hz");
    EXPECT_EQ (s.values.back().first, "solo");
    ASSERT_EQ (s.charProps.size(), 2u);
    EXPECT_EQ (s.charProps[0].first.toString(), "char_rev");
    EXPECT_EQ (s.charProps[1].first.toString(), "uchar_eq");
    EXPECT_EQ (s.presetName, "Mine");

    ProcessorBase::Snapshot moved;
    // The move is made from a copy so that s stays whole and can serve as the expected value.
    auto copy = s;
    moved.moveFrom (copy);
    EXPECT_TRUE (moved.valid);
    EXPECT_EQ (moved.values.size(), s.values.size());
    EXPECT_EQ (moved.presetName, "Mine");
}

// Gives each test a fresh processor and one helper for the recording routine. pushUndo stores the
// state as it is before a change, but only if it differs from the last reference or there is no
// reference; setUndoReference then marks the state after the change as the one to compare with.
class UndoTest : public ::testing::Test
{
protected:
    // A hand edit of mix, then one recorded change: undo point, change, reference.
    void change (float mix, const char* id, float v)
    {
        p.setPlain ("mix", mix);
        p.pushUndo();
        p.setPlain (id, v);
        p.setUndoReference();
    }
    TestProcessor p;
};

TEST_F (UndoTest, FirstPushAlwaysRecordsAndAnUnchangedPushOnlyClearsRedo)
{
    p.pushUndo(); // nothing changed, nothing to compare with: recorded
    EXPECT_EQ (p.undoEntries().size(), 1u);
    p.setUndoReference();
    // Moving mix to 0.3 makes the state differ from the reference, so this push records a second
    // point. Undo then moves one step across, leaving one on each stack.
    change (0.3f, "gain", 4.0f);
    ASSERT_EQ (p.undoEntries().size(), 2u);
    ASSERT_TRUE (p.undo());
    ASSERT_EQ (p.redoEntries().size(), 1u);

    // The restored state becomes the reference, so the push below finds no difference. It adds
    // nothing, yet it still empties the redo stack.
    p.setUndoReference();
    p.pushUndo(); // nothing changed since the reference
    EXPECT_EQ (p.undoEntries().size(), 1u);
    EXPECT_TRUE (p.redoEntries().empty());
}

TEST_F (UndoTest, WhatCountsAsAChange)
{
    struct Case
    {
        const char* name;
        std::function<void (TestProcessor&)> edit;
        bool records;
    };
    // The set differs from the one presets skip: out_pan is kept by a preset but counts as a
    // change here, while fl_fader may be set by a preset but does not count.
    const Case cases[] = {
        { "nothing", [] (TestProcessor&) {}, false },
        { "voix_hz alone", [] (TestProcessor& q) { q.setPlain ("voix_hz", 400.0f); }, false },
        { "bypass alone", [] (TestProcessor& q) { q.setPlain ("bypass", 1.0f); }, false },
        { "fl_fader alone", [] (TestProcessor& q) { q.setPlain ("fl_fader", 0.1f); }, false },
        { "out_pan alone", [] (TestProcessor& q) { q.setPlain ("out_pan", 0.3f); }, true },
        { "an ordinary parameter", [] (TestProcessor& q) { q.setPlain ("mix", 0.7f); }, true },
        { "a character property", [] (TestProcessor& q) { q.tree()->state.setProperty ("char_a", 2, nullptr); }, true },
        { "another property", [] (TestProcessor& q) { q.tree()->state.setProperty ("ui_x", 2, nullptr); }, false },
        { "the preset name", [] (TestProcessor& q) { q.setCurrentPresetName ("New"); }, true },
        { "the label", [] (TestProcessor& q) { q.label = "Mix auto"; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor q;
        // The first push always records, so the count starts at 1; the second push brings it to 2
        // only if the edit counts.
        q.pushUndo();
        q.setUndoReference();
        c.edit (q);
        q.pushUndo();
        EXPECT_EQ (q.undoEntries().size(), c.records ? 2u : 1u);
    }
}

TEST_F (UndoTest, StackKeepsTheLastThirty)
{
    // Each push stores the gain set in the round before: the first point holds gain 0, the second
    // -15 and the thirty-first 14. Mix goes from 0.00 to 0.30, so there is a hand edit before each
    // push after the first, and 31 points are offered for 30 places.
    for (int i = 0; i < 31; ++i)
        change ((float) i / 100.0f, "gain", (float) (i - 15));
    ASSERT_EQ (p.undoEntries().size(), 30u);
    // Steps with no hand edit in between (mix stays at 0.3) join the last point.
    change (0.3f, "gain", 1.0f);
    change (0.3f, "gain", 2.0f);
    // The size alone cannot tell whether the two extra steps joined, because a full stack stays at
    // 30 anyway. The check of the oldest point can: two more recorded points would have pushed out
    // gains -15 and -14 and left -13 in front.
    ASSERT_EQ (p.undoEntries().size(), 30u);
    // The oldest point (gain 0, before the first change) was dropped; the next holds gain -15.
    const auto& first = p.undoEntries().front().snap;
    auto* gain = p.tree()->getParameter ("gain");
    const auto it = std::find_if (first.values.begin(), first.values.end(), [] (auto& v) { return v.first == "gain"; });
    ASSERT_NE (it, first.values.end());
    // Snapshots store normalised values from 0 to 1, so the stored number is converted back to
    // decibels before it is compared.
    EXPECT_NEAR (gain->convertFrom0to1 (it->second), -15.0f, 1.0e-3f);
}

TEST_F (UndoTest, UndoAndRedoRestoreAllButExemptParameters)
{
    // Set before the push so that the undo point holds "Room"; undo must bring this text back, not
    // merely remove the later one.
    p.tree()->state.setProperty ("char_rev", "Room", nullptr);
    p.label = "preset";
    p.pushUndo();
    p.setPlain ("gain", 9.0f);
    p.setPlain ("out_pan", 0.4f);
    p.setPlain ("bypass", 1.0f);
    p.tree()->state.setProperty ("char_rev", "Hall", nullptr);
    p.tree()->state.setProperty ("char_new", 1, nullptr);
    p.setCurrentPresetName ("User A");
    p.setUndoReference();

    ASSERT_TRUE (p.undo());
    EXPECT_NEAR (p.plain ("gain"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (p.plain ("out_pan"), 0.0f, 1.0e-4f);
    EXPECT_EQ (p.plain ("bypass"), 1.0f); // exempt: stays
    EXPECT_EQ (p.tree()->state.getProperty ("char_rev").toString(), "Room");
    // The property did not exist at the undo point, so restoring has to delete it as well as write
    // back the ones that were stored.
    EXPECT_FALSE (p.tree()->state.hasProperty ("char_new"));
    EXPECT_TRUE (p.currentPresetName().isEmpty());
    // The label that was current at the push travels with the undo point and is handed back once
    // when it is restored.
    EXPECT_EQ (p.restoredLabels, juce::StringArray { "preset" });
    EXPECT_FALSE (p.canUndo());

    ASSERT_TRUE (p.redo());
    EXPECT_NEAR (p.plain ("gain"), 9.0f, 1.0e-4f);
    EXPECT_EQ (p.tree()->state.getProperty ("char_rev").toString(), "Hall");
    EXPECT_EQ (p.currentPresetName(), "User A");
    EXPECT_FALSE (p.redo());

    // Redo put the undone state back on the undo stack and dropped the reference, so the next
    // push records even without a change.
    ASSERT_EQ (p.undoEntries().size(), 1u);
    p.pushUndo();
    EXPECT_EQ (p.undoEntries().size(), 2u);
}

TEST_F (UndoTest, ABSwitchKeepsTwoStates)
{
    p.setPlain ("mix", 0.2f);
    p.switchAB(); // A holds 0.2; B is empty so nothing is restored
    EXPECT_EQ (p.currentABSlot(), 1);
    EXPECT_NEAR (p.plain ("mix"), 0.2f, 1.0e-6f);
    p.setPlain ("mix", 0.8f);
    p.switchAB(); // B holds 0.8, A comes back
    EXPECT_EQ (p.currentABSlot(), 0);
    EXPECT_NEAR (p.plain ("mix"), 0.2f, 1.0e-6f);
    // The slot being left is stored on each switch, so this one saves A again with 0.2 and brings
    // back the 0.8 stored when B was left.
    p.switchAB();
    EXPECT_NEAR (p.plain ("mix"), 0.8f, 1.0e-6f);
    EXPECT_TRUE (p.abSnapshot (0).valid);
    EXPECT_TRUE (p.abSnapshot (1).valid);
}
