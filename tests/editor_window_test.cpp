/*
 * Tests the plugin editor against its processor: the order and visibility of its children, its
 * parameter attachments, the size it stores, its scaled layout, corner resizing, double-click
 * reset, the AAX view lifecycle, and state saves that run while it resizes. EditorHarness opens
 * and closes the editor on one processor, and Probe reads the editor's internals. The size lives
 * in the processor's parameter tree as editorWidth and editorHeight, and SizeWrites listens to
 * that tree to record each write. Each test builds its own harness, so tests do not share state.
 */
#include "AaxTestSupport.h"
#include "EditorProbe.h"

#include "aax/JuceAAXGUI.h"

#include <atomic>
#include <thread>

using Probe = QirelEQEditorProbe;
using namespace qirel_editor_test;

namespace
{
// The 32 parameter ids that have an editor control, one each; this order also fixes the order of
// every controlValues snapshot.
const std::vector<std::string> controlParameterIds {
    "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
    "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
    "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
    "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass"
};

// Reads each parameter through valueOf in controlParameterIds order, so two snapshots can be
// compared element by element to detect any parameter change.
std::vector<float> controlValues (QirelEQAudioProcessor& p)
{
    std::vector<float> values;
    for (const auto& id : controlParameterIds)
        values.push_back (valueOf (p, id.c_str()));
    return values;
}

/** What a control shows: a slider's value or a switch's state. */
double shownValue (juce::Component* control)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (control))
        return slider->getValue();
    // Anything that is not a Slider is treated as a Button and dereferenced at once, so callers
    // pass only sliders or buttons.
    return dynamic_cast<juce::Button*> (control)->getToggleState() ? 1.0 : 0.0;
}

// Searches only the editor's direct children and returns the first resize corner found, or nullptr
// if there is none.
juce::ResizableCornerComponent* cornerOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            return corner;
    return nullptr;
}

/** Counts the changes of the two size properties of the processor's tree. */
struct SizeWrites : juce::ValueTree::Listener
{
    // Registers on construction and unregisters in the destructor, and keeps a reference to the
    // tree, so the tree must outlive this object.
    explicit SizeWrites (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
    ~SizeWrites() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // Records only properties whose names start with "editor", as "name=value" in arrival
        // order, so a test can check the exact sequence of writes or that none happened.
        if (property.toString().startsWith ("editor"))
            writes.push_back (property.toString() + "=" + tree.getProperty (property).toString());
    }

    juce::ValueTree& tree;
    std::vector<juce::String> writes;
};

// Builds a left-button event with a click count of 2 whose event and originating component are
// both target, with where in target's coordinates; tests pass it straight to mouseDoubleClick, so
// no real mouse input is involved.
juce::MouseEvent doubleClickOn (juce::Component& target, juce::Point<float> where)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), where, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, where, now, 2, false };
}
} // namespace

//==============================================================================
TEST (EditorWindow, ChildrenComeInConstructionOrderWithTheCornerOnTop)
{
    EditorHarness harness;
    auto& editor = harness.openEditor();

    // The corner is left out of the comparison because it sits on top; the other children must
    // match the order in which the editor added them.
    ASSERT_NE (cornerOf (editor), nullptr);
    std::vector<juce::Component*> children;
    for (auto* child : editor.getChildren())
        if (child != cornerOf (editor))
            children.push_back (child);

    // 35 counts the corner, so 34 other children are compared with the add order.
    EXPECT_EQ (editor.getNumChildComponents(), 35);
    EXPECT_EQ (children, Probe::childrenInAddOrder (editor));
    for (auto* child : children)
        EXPECT_TRUE (child->isVisible());
}

TEST (EditorWindow, ThirtyTwoAttachmentsBindEachControlParameterOnce)
{
    EditorHarness harness;
    auto& editor = harness.openEditor();
    auto& processor = *harness.processor;

    // 20 slider and 12 button attachments make 32, one for each id in controlParameterIds.
    EXPECT_EQ (Probe::numSliderAttachments (editor), 20);
    EXPECT_EQ (Probe::numButtonAttachments (editor), 12);

    const auto controls = Probe::boundControls (editor);
    ASSERT_EQ (controls.size(), 32u);

    // Move each parameter in turn: exactly its own control must follow, and only it.
    for (const auto& id : controlParameterIds)
    {
        SCOPED_TRACE (id);
        std::vector<double> before;
        for (const auto& c : controls)
            before.push_back (shownValue (c.control));

        auto* parameter = processor.parameters.getParameter (id);
        const auto old = parameter->getValue();
        // Moves to the far side of the range whatever the start, for example 0 goes to 0.9 and 0.7
        // goes to 0.1, so the bound control visibly changes; old is restored below so the next id
        // starts from the same state.
        parameter->setValueNotifyingHost (old > 0.5f ? 0.1f : 0.9f);

        // Exactly one control may change, and it must be the one bound to this id; a second
        // follower or a mismatched id fails.
        int followers = 0;
        for (size_t i = 0; i < controls.size(); ++i)
            if (shownValue (controls[i].control) != before[i])
            {
                ++followers;
                EXPECT_EQ (controls[i].parameterID, id);
            }
        EXPECT_EQ (followers, 1);
        parameter->setValueNotifyingHost (old);
    }
}

TEST (EditorWindow, OpeningChangesNoParameter)
{
    EditorHarness harness;
    auto& processor = *harness.processor;
    // Non-default values are set before opening so that an editor pushing its own control values
    // back on open would change the snapshot.
    setValue (processor, "lowGain", 3.0f);
    setValue (processor, "highPass", 120.0f);
    const auto before = controlValues (processor);

    harness.openEditor();
    EXPECT_EQ (controlValues (processor), before);
    EXPECT_EQ (valueOf (processor, "lowOn"), 0.0f);
    // The analyser flag follows the editor: it is set while the editor is open and cleared when it
    // closes.
    EXPECT_TRUE (processor.analyserEnabled.load());

    harness.closeEditor();
    EXPECT_FALSE (processor.analyserEnabled.load());
}

TEST (EditorWindow, LaysOutTwiceWithNothingStoredStoringOnlyTheSecond)
{
    EditorHarness harness;
    // The listener is attached before opening so that writes made while the editor is built are
    // also recorded.
    SizeWrites sizeWrites (harness.processor->parameters.state);

    auto& editor = harness.openEditor();
    // With no stored size the window opens at 1600 x 760, and that pair is the only thing written
    // to the tree.
    EXPECT_EQ (editor.getWidth(), 1600);
    EXPECT_EQ (editor.getHeight(), 760);
    // A store of the first layout would have written 800 and 380 first.
    EXPECT_EQ (sizeWrites.writes, (std::vector<juce::String> { "editorWidth=1600", "editorHeight=760" }));
}

TEST (EditorWindow, AStoredSmallestSizeOpensWithoutAStore)
{
    EditorHarness harness;
    // The size is stored before the listener exists, so this store is not recorded and any later
    // write would be.
    harness.processor->storeEditorSize ({ 800, 380 });
    SizeWrites sizeWrites (harness.processor->parameters.state);

    auto& editor = harness.openEditor();
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 380));
    // At 800 x 380 every design value is halved, so the display's 188, 140, 1224, 242 at design
    // size becomes 94, 70, 612, 121.
    EXPECT_EQ (Probe::display (editor).getBounds(), juce::Rectangle<int> (94, 70, 612, 121));
    EXPECT_TRUE (sizeWrites.writes.empty());
}

//==============================================================================
TEST (EditorLayout, ChildrenScaleWithTheWindowEachProductRoundedOnItsOwn)
{
    // One window size and the bounds expected for five sample children at that size.
    struct LayoutCase
    {
        int width, height;
        juce::Rectangle<int> display, highPassKnob, firstBandSwitch, lastQSlider, bypass;
    };
    // Each coordinate is its design value times the scale, rounded separately; at 2400 x 1140 the
    // scale is 1.5, so the display width 1224 becomes 1836 and its height 242 becomes 363.
    const LayoutCase cases[] {
        { 800, 380, { 94, 70, 612, 121 }, { 95, 252, 62, 69 }, { 190, 246, 28, 12 }, { 483, 331, 66, 17 }, { 731, 10, 55, 15 } },
        { 1600, 760, { 188, 140, 1224, 242 }, { 190, 505, 124, 138 }, { 380, 493, 56, 24 }, { 966, 662, 132, 34 }, { 1462, 20, 110, 30 } },
        { 2400, 1140, { 282, 210, 1836, 363 }, { 285, 758, 186, 207 }, { 570, 740, 84, 36 }, { 1449, 993, 198, 51 }, { 2193, 30, 165, 45 } },
        // Off the ratio: stretched, sx 0.625 and sy 1000 / 760.
        { 1000, 1000, { 118, 184, 765, 318 }, { 119, 664, 78, 182 }, { 238, 649, 35, 32 }, { 604, 871, 82, 45 }, { 914, 26, 69, 39 } },
    };

    EditorHarness harness;
    auto& editor = harness.openEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor.setSize (c.width, c.height);
        EXPECT_EQ (Probe::display (editor).getBounds(), c.display);
        EXPECT_EQ (Probe::highPass (editor).getBounds(), c.highPassKnob);
        EXPECT_EQ (Probe::bandOn (editor, 0).getBounds(), c.firstBandSwitch);
        EXPECT_EQ (Probe::bandQ (editor, 3).getBounds(), c.lastQSlider);
        EXPECT_EQ (Probe::bypass (editor).getBounds(), c.bypass);
        EXPECT_EQ (Probe::lowPass (editor).getY(), Probe::highPass (editor).getY());
        // Every setSize also stores the new size in the processor, so the stored size must match
        // each case.
        EXPECT_EQ (harness.processor->getStoredEditorSize().width, c.width);
        EXPECT_EQ (harness.processor->getStoredEditorSize().height, c.height);
    }
}

TEST (EditorLayout, EveryChildFollowsItsDesignRectangleAtDesignSize)
{
    EditorHarness harness;
    auto& editor = harness.openEditor();
    editor.setSize (1600, 760);

    namespace d = quorvane::editor::design;
    // Rounds a design rectangle to whole pixels; at 1600 x 760 the scale is 1, so each child must
    // sit exactly on its rounded design rectangle.
    const auto asBounds = [] (quorvane::editor::DesignRect r) { return juce::Rectangle<float> (r.x, r.y, r.w, r.h).toNearestInt(); };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (Probe::bandGain (editor, i).getBounds(), asBounds (d::bandGainSlider (i)));
        EXPECT_EQ (Probe::bandFreq (editor, i).getBounds(), asBounds (d::bandFreqSlider (i)));
        EXPECT_EQ (Probe::bandOn (editor, i).getBounds(), asBounds (d::bandOnButton (i)));
    }
    EXPECT_EQ (Probe::inputGain (editor).getBounds(), asBounds (d::inputGainSlider));
    EXPECT_EQ (Probe::outputGain (editor).getBounds(), asBounds (d::outputGainSlider));
    EXPECT_EQ (Probe::resetButton (editor).getBounds(), asBounds (d::resetButton));
    EXPECT_EQ (Probe::eqOn (editor).getBounds(), asBounds (d::eqOnButton));
    EXPECT_EQ (Probe::filtersOn (editor).getBounds(), asBounds (d::filtersOnButton));
}

TEST (EditorLayout, TheCornerKeepsFortyToNineteenWithinTheLimits)
{
    EditorHarness harness;
    auto& editor = harness.openEditor();
    juce::Component* corner = cornerOf (editor);
    ASSERT_NE (corner, nullptr);

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Simulates a drag by calling mouseDown, mouseDrag and mouseUp on the corner directly, all
    // starting from (5, 5); the drag flag is set only when the point has moved.
    const auto drag = [&] (juce::Point<float> by)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> start { 5.0f, 5.0f };
        const auto event = [&] (juce::Point<float> at)
        {
            return juce::MouseEvent { source, at, juce::ModifierKeys::leftButtonModifier,
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, corner, corner, now, start, now, 1, at != start };
        };
        corner->mouseDown (event (start));
        corner->mouseDrag (event (start + by));
        corner->mouseUp (event (start + by));
    };

    struct DragCase { juce::Point<float> by; int width, height; };
    // Each drag starts from the size the previous one left: 1600 + 400 gives 2000 and a height of
    // 2000 * 19 / 40 = 950, then -1200 stops at the 800 minimum, and +3000 stops at the 2400
    // maximum.
    const DragCase cases[] {
        { { 400.0f, 0.0f }, 2000, 950 },
        { { -1200.0f, -570.0f }, 800, 380 },
        { { 3000.0f, 3000.0f }, 2400, 1140 },
        { { -800.0f, -380.0f }, 1600, 760 },
        { { -5000.0f, -5000.0f }, 800, 380 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.by.toString());
        drag (c.by);
        // The 0.003 tolerance allows for the height being rounded to whole pixels.
        EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 40.0 / 19.0, 0.003);
        EXPECT_GE (editor.getWidth(), 800);
        EXPECT_LE (editor.getWidth(), 2400);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
    }
}

TEST (EditorLayout, DoubleClickOnTheBackgroundOnlyGoesBackToDesignSize)
{
    EditorHarness harness;
    auto& editor = harness.openEditor();

    editor.setSize (2000, 950);
    // The event component is the editor itself, so the double-click resets the window to 1600 x
    // 760 and stores that size.
    editor.mouseDoubleClick (doubleClickOn (editor, { 5.0f, 740.0f }));
    EXPECT_EQ (editor.getBounds().getWidth(), 1600);
    EXPECT_EQ (editor.getHeight(), 760);
    EXPECT_EQ (harness.processor->getStoredEditorSize().width, 1600);

    // A double-click on a child reaches the editor with the child as its event component.
    for (juce::Component* child : { static_cast<juce::Component*> (&Probe::inputGain (editor)),
                                    static_cast<juce::Component*> (&Probe::display (editor)) })
    {
        editor.setSize (2000, 950);
        // Here the child is the event component, so the editor must ignore the double-click and
        // keep 2000 x 950.
        editor.mouseDoubleClick (doubleClickOn (*child, { 10.0f, 10.0f }));
        EXPECT_EQ (editor.getWidth(), 2000);
        EXPECT_EQ (editor.getHeight(), 950);
    }
}

//==============================================================================
TEST (EditorWindow, TheAaxViewOpensResizesAndClosesWithoutTouchingTheHost)
{
    using namespace qirel_aax_test;
    // lowGain is automated once and the recorded events are cleared, so any automation that
    // opening or closing the view writes to the host shows up afterwards.
    auto instance = startedInstance();
    auto& processor = equaliserOf (*instance);
    automate (*instance, "lowGain", 3.0);
    instance->clearAutomationEvents();
    const auto before = controlValues (processor);

    ASSERT_EQ (instance->openView(), AAX_SUCCESS);
    auto* view = dynamic_cast<QirelEQAudioProcessorEditor*> (instance->viewComponent());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), view);
    EXPECT_TRUE (processor.analyserEnabled.load());

    float width = 0.0f, height = 0.0f;
    view->setSize (2000, 950);
    // The GUI reports the component's current size to the host as its view size.
    EXPECT_EQ (instance->gui()->GetViewSize (&width, &height), AAX_SUCCESS);
    EXPECT_EQ (width, 2000.0f);
    EXPECT_EQ (height, 950.0f);
    // At 2000 x 950 the scale is 1.25, so the display's design x of 188 becomes 235 and its width
    // 1224 becomes 1530.
    EXPECT_EQ (Probe::display (*view).getBounds(), juce::Rectangle<int> (235, 175, 1530, 302));
    // Runs three ticks and a spectrum update while the view is open, so closing happens after the
    // display has done real work.
    Probe::tick (*view, 3);
    Probe::display (*view).updateSpectrum();

    instance->closeView();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_FALSE (processor.analyserEnabled.load());
    EXPECT_EQ (controlValues (processor), before);
    EXPECT_TRUE (instance->automationEvents().empty());
    // The size set on the view is still stored in the processor after the view closes.
    EXPECT_EQ (processor.getStoredEditorSize().width, 2000);

    // A second view starts from the size the first one left.
    ASSERT_EQ (instance->openView(), AAX_SUCCESS);
    ASSERT_NE (instance->viewComponent(), nullptr);
    EXPECT_EQ (instance->viewComponent()->getWidth(), 2000);
    instance->closeView();
    EXPECT_TRUE (instance->automationEvents().empty());
}

//==============================================================================
TEST (EditorThreads, SavedStateCallsWhileTheEditorOpensResizesAndCloses)
{
    EditorHarness harness;
    auto& processor = *harness.processor;

    // Every pair here keeps 40:19, so a width from one write paired with a height from another is
    // not a known size.
    const std::vector<std::pair<int, int>> sizes { { 1600, 760 }, { 2000, 950 }, { 800, 380 }, { 2400, 1140 }, { 1200, 570 } };
    const auto isKnownSize = [&] (int w, int h)
    { return std::find (sizes.begin(), sizes.end(), std::pair { w, h }) != sizes.end(); };

    std::atomic<bool> running { true };
    std::atomic<int> copies { 0 }, tornCopies { 0 };
    // The host thread repeatedly saves the state and parses it back, counting a copy as torn when
    // its width and height are not a known pair; every fourth copy (0, 4, 8 and so on) is also
    // restored, racing with the editor's own writes.
    std::thread host ([&]
    {
        while (running.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            // A copy without editorWidth is not counted as torn.
            if (xml != nullptr && xml->hasAttribute ("editorWidth")
                && ! isKnownSize (xml->getIntAttribute ("editorWidth"), xml->getIntAttribute ("editorHeight")))
                tornCopies.fetch_add (1);
            if (copies.fetch_add (1) % 4 == 0)
                processor.setStateInformation (block.getData(), (int) block.getSize());
        }
    });

    for (int round = 0; round < 8; ++round)
    {
        auto& editor = harness.openEditor();
        for (const auto& [w, h] : sizes)
        {
            editor.setSize (w, h);
            Probe::tick (editor);
        }
        // Lets queued messages run for about 2 ms before the editor closes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        harness.closeEditor();
    }

    // The host is stopped and joined only after all eight rounds, so the counters are final when
    // they are read.
    running = false;
    host.join();
    EXPECT_GT (copies.load(), 0);
    EXPECT_EQ (tornCopies.load(), 0);

    // After the host's last call, the window opens at the last size and keeps what it stores.
    auto& editor = harness.openEditor();
    // Every round ended with 1200 x 570, so the window reopens at that width even though the host
    // restored copies in between.
    EXPECT_EQ (editor.getWidth(), 1200);
    editor.setSize (2000, 950);
    harness.closeEditor();
    EXPECT_EQ (processor.getStoredEditorSize().width, 2000);
    EXPECT_EQ (processor.getStoredEditorSize().height, 950);
}
