#include <gtest/gtest.h>

#include "tests/vocal/processor/voix_test_rig.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "ui/knob.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

#include <memory>

namespace automation_drawing_flow_test
{
using trobe::test::pointer;

namespace
{
int laneOf (const AutoRec& rec, const char* id)
{
    for (int i = 0; i < rec.laneCount(); ++i)
        if (rec.lanes[(size_t) i].param->getParameterID() == id)
            return i;
    return -1;
}

// The processor with its editor on a playing transport, driven block by block.
struct Session
{
    VoixProcessor p;
    trobe::test::PlayingHead head;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioBuffer<float> buf { 2, 480 };
    juce::MidiBuffer midi;

    Session()
    {
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 480);
        installVoixEditor();
        editor.reset (p.createEditor());
    }

    ~Session()
    {
        editor.reset();
        p.setPlayHead (nullptr);
    }

    OrvanPanel& panel() { return dynamic_cast<VoixEditor&> (*editor).panel(); }
    AutoRec& rec() { return *p.autoRec(); }

    // Plays for `seconds`, with the recorder's 33 ms tick between blocks as the message thread runs it.
    void play (double seconds)
    {
        for (int done = 0; done < (int) (seconds * 48000.0); done += 480)
        {
            buf.clear();
            p.processBlock (buf, midi);
            head.samples += 480;
            if ((done / 480) % 3 == 0)
                rec().timerCallback();
        }
    }

    void rewind()
    {
        head.samples = 0;
        head.playing = true;
    }
};
} // namespace

// REC armed in the drawer, a knob moved through the panel while the song plays: a lane holds the
// move, plays back on the next pass and survives a state round trip; the lane editor shows it,
// a dragged point changes what plays, and undo restores it.
TEST (AutomationDrawingFlow, RecordPlayEditAndUndo)
{
    Session s;
    auto& drawer = s.panel().drawer;
    drawer.setSize (290, 780);
    auto& rec = s.rec();
    const int lane = laneOf (rec, "sortie");
    ASSERT_GE (lane, 0);
    auto* param = rec.lanes[(size_t) lane].param;

    drawer.mouseUp (pointer (drawer, { 100, 80 }));
    ASSERT_TRUE (rec.armed.load()) << "the REC button arms the recorder";

    s.play (1.0); // beat 2
    ASSERT_NE (drawer.outputKnob, nullptr);
    auto& knob = drawer.outputKnob->slider();
    knob.setBounds (0, 0, 100, 100);
    const juce::Point<int> c (50, 50);
    const auto mods = juce::ModifierKeys::leftButtonModifier;
    knob.mouseDown (pointer (knob, c, mods));
    for (int i = 1; i <= 8; ++i)
    {
        knob.mouseDrag (pointer (knob, c + juce::Point<int> (0, -10 * i), mods, c));
        s.play (0.25);
    }
    knob.mouseUp (pointer (knob, c + juce::Point<int> (0, -80), {}, c));
    s.play (0.5);
    s.head.playing = false;
    s.play (0.05);
    drawer.mouseUp (pointer (drawer, { 100, 80 }));
    EXPECT_FALSE (rec.armed.load());

    const auto recorded = rec.snapshot();
    const AutoRec::LaneCopy* copy = nullptr;
    for (const auto& l : recorded)
        if (l.lane == lane)
            copy = &l;
    ASSERT_NE (copy, nullptr) << "a lane holds the move";
    ASSERT_GE (copy->points.size(), 3u);
    const auto points = copy->points;
    EXPECT_GT (AutoRec::maxValue (points) - AutoRec::minValue (points), 0.05f);

    // The next pass plays the move back into the parameter.
    auto valueAt = [&] (double beat) { return AutoRec::curveValue (rec.snapshot()[0].points, false, beat); };
    param->setValueNotifyingHost (0.0f);
    s.rewind();
    const auto probe = (points.front().beat + points.back().beat) / 2.0;
    s.play (probe / 2.0);
    EXPECT_NEAR (param->getValue(), valueAt (rec.beat.load()), 0.02f);

    // A state round trip keeps the lane.
    juce::MemoryBlock state;
    s.p.getStateInformation (state);
    VoixProcessor q;
    q.setStateInformation (state.getData(), (int) state.getSize());
    const auto restored = q.autoRec()->snapshot();
    ASSERT_EQ (restored.size(), 1u);
    ASSERT_EQ (restored[0].points.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (restored[0].points[i].beat, points[i].beat);
        EXPECT_FLOAT_EQ (restored[0].points[i].value, points[i].value);
    }

    // The drawer's list opens the lane editor on it.
    s.head.playing = false;
    s.play (0.01);
    auto& list = drawer.hereList;
    list.wholeSong = true;
    list.refresh (true);
    ASSERT_EQ (list.rows.size(), 1u);
    list.mouseUp (pointer (list, list.rowBox (0).getCentre().translated (-40, 0)));
    auto& ed = s.panel().laneEditor;
    ASSERT_TRUE (ed.isVisible());
    ed.stopTimer();
    const auto row = ed.model.rowOfLane (lane);
    ASSERT_EQ (row, 0);

    // Drag the middle point down (Alt: no magnet); what plays follows; undo restores.
    const auto i = points.size() / 2;
    ed.model.view.viewStart = 0.0;
    ed.model.view.viewEnd = points.back().beat + 2.0;
    const auto at = ed.model.pointToScreen (row, ed.model.lanes[0].points[i]).toInt();
    ASSERT_EQ (ed.model.pointAt (row, (float) at.x, (float) at.y), (int) i);
    const auto altMods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    trobe::test::dragThrough (ed, at, { at + juce::Point<int> (0, 40), at + juce::Point<int> (0, 120) }, altMods);
    const auto edited = rec.snapshot()[0].points;
    ASSERT_EQ (edited.size(), points.size());
    EXPECT_LT (edited[i].value, points[i].value - 0.05f);
    s.rewind();
    s.play (edited[i].beat / 2.0);
    EXPECT_NEAR (param->getValue(), AutoRec::curveValue (edited, false, rec.beat.load()), 0.02f);

    EXPECT_TRUE (ed.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)));
    const auto undone = rec.snapshot()[0].points;
    ASSERT_EQ (undone.size(), points.size());
    EXPECT_FLOAT_EQ (undone[i].value, points[i].value);
    s.head.playing = false;
    s.play (0.01);
}
} // namespace automation_drawing_flow_test
