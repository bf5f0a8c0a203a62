/*
 * Drives the editor's sliders, knob text boxes and reset button through synthesized mouse events,
 * typed text and clicks, then checks which parameters change and which host gestures are sent.
 * Pointer builds mouse events for one component, and the helpers find a press position that leaves
 * a value alone and reach a knob's value box. Each test gets a fresh ControlsTest fixture whose
 * harness owns the processor and opens the editor. A ParameterLog created after a test's starting
 * settings records begin, value and end events in order, so tests can compare the exact gesture
 * sequences the controls produce.
 */
#include "EditorProbe.h"
#include "ParameterLog.h"

#include <cmath>
#include <limits>

using Probe = QirelEQEditorProbe;
using namespace qirel_editor_test;

namespace
{
using qirel_test::ParameterLog;

/** Builds mouse events for one component on the main mouse source, each with a fresh time. */
struct Pointer
{
    explicit Pointer (juce::Component& c) : target (c) {}

    juce::MouseEvent at (juce::Point<float> where, int clicks = 1,
                         juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Each event is a millisecond later than the one before, so successive events carry
        // distinct, increasing times.
        const auto time = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds (++ticks);
        // The event records downAt as the press position and counts as dragged whenever it lies
        // away from that position, so events at the press point stay plain clicks.
        return { juce::Desktop::getInstance().getMainMouseSource(), where, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, time, downAt, time, clicks, where != downAt };
    }

    void press (juce::Point<float> where, int clicks = 1)
    {
        // downAt is set before the event is built, so the press event itself is never flagged as
        // dragged.
        downAt = where;
        target.mouseDown (at (where, clicks));
    }
    // The release carries no modifier keys, so no button is held in the up event.
    void release (juce::Point<float> where) { target.mouseUp (at (where, 1, {})); }
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        // The wheel event lands at the component's centre with only a vertical delta.
        target.mouseWheelMove (at (target.getLocalBounds().getCentre().toFloat(), 1, {}), details);
    }

    // The component receives every event built here and must outlive the Pointer.
    juce::Component& target;
    juce::Point<float> downAt;
    int ticks = 0;
};

/** Where a press changes nothing: a bar slider's value moves to the pointer's x, so press at the
    current value's x; a knob keeps its value under a press anywhere. */
juce::Point<float> atCurrentValue (juce::Slider& slider)
{
    if (slider.isRotary())
        return slider.getLocalBounds().getCentre().toFloat();
    // A bar gets the x of its current value at half its height; a rotary knob gets its centre.
    return { slider.getPositionOfValue (slider.getValue()), (float) slider.getHeight() / 2.0f };
}

/** A knob's value box: the label the slider keeps as its child. */
juce::Label* valueBox (juce::Slider& knob)
{
    // Returns the first Label among the children, or nullptr when there is none; typeInto and
    // boxText use the result without checking it.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** Enters text into a knob's value box as a user's finished edit does; without a window the box
    cannot take keyboard focus, so the label is given the text directly. */
void typeInto (juce::Slider& knob, const juce::String& text)
{
    // The synchronous notification lets the slider act on the text before this returns, so a test
    // can check the parameter straight afterwards.
    valueBox (knob)->setText (text, juce::sendNotificationSync);
}

juce::String boxText (juce::Slider& knob)
{
    return valueBox (knob)->getText();
}

struct ControlsTest : ::testing::Test
{
    // Members start in declaration order: the harness first, then the processor reference into it,
    // then the editor it opens. Moving the harness below the others would bind them to an object
    // not yet built.
    EditorHarness harness;
    QirelEQAudioProcessor& processor = *harness.processor;
    QirelEQAudioProcessorEditor& editor = harness.openEditor();
};
} // namespace

//==============================================================================
TEST_F (ControlsTest, APressOnABandGainSwitchesTheEqAndTheBandInsideItsGesture)
{
    auto& gain = Probe::bandGain (editor, 2);
    ParameterLog log (processor);
    Pointer pointer (gain);

    // A press at the current value begins the gain's gesture and, inside it, a complete begin and
    // end for eqOn and then for mid1On.
    pointer.press (atCurrentValue (gain));
    EXPECT_EQ (log.gestures(), (std::vector<std::string> { "begin mid1Gain", "begin eqOn", "end eqOn", "begin mid1On", "end mid1On" }));
    EXPECT_EQ (valueOf (processor, "eqOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "mid1On"), 1.0f);
    EXPECT_TRUE (Probe::eqOn (editor).getToggleState());
    EXPECT_TRUE (Probe::bandOn (editor, 2).getToggleState());

    pointer.release (atCurrentValue (gain));
    EXPECT_EQ (log.gestures().back(), "end mid1Gain");
    // The gain stays at 0 and no value event reaches the host for it, since both the press and the
    // release sit at the current value.
    EXPECT_EQ (valueOf (processor, "mid1Gain"), 0.0f);
    EXPECT_EQ (valueOf (processor, "mid1On"), 1.0f);
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "value mid1Gain"), 0);
}

TEST_F (ControlsTest, EachSliderSwitchesItsOwnSectionOnly)
{
    struct CouplingCase { const char* name; juce::Slider& slider; std::vector<std::string> switchedOn; };
    // bandQ indices count only the four peaking bands, so Q 0 is LOW MID and Q 2 is MID 2.
    // highPass is the low cut knob and lowPass is the high cut knob.
    const CouplingCase cases[] {
        { "LOW gain", Probe::bandGain (editor, 0), { "eqOn", "lowOn" } },
        { "HIGH MID frequency", Probe::bandFreq (editor, 4), { "eqOn", "highMidOn" } },
        { "LOW MID Q", Probe::bandQ (editor, 0), { "eqOn", "lowMidOn" } },
        { "third Q slider", Probe::bandQ (editor, 2), { "eqOn", "mid2On" } },
        { "low cut", Probe::highPass (editor), { "filtersOn", "highPassOn" } },
        { "high cut", Probe::lowPass (editor), { "filtersOn", "lowPassOn" } },
        { "input gain", Probe::inputGain (editor), {} },
        { "output gain", Probe::outputGain (editor), {} },
    };
    const std::vector<std::string> switches { "eqOn", "filtersOn", "highPassOn", "lowPassOn", "lowOn",
                                              "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every switch is cleared first, so any switch found on afterwards was set by this
        // slider's press.
        for (const auto& id : switches)
            setValue (processor, id.c_str(), 0.0f);

        ParameterLog log (processor);
        Pointer pointer (c.slider);
        pointer.press (atCurrentValue (c.slider));
        pointer.release (atCurrentValue (c.slider));

        for (const auto& id : switches)
        {
            const auto expectedOn = std::find (c.switchedOn.begin(), c.switchedOn.end(), id) != c.switchedOn.end();
            EXPECT_EQ (valueOf (processor, id.c_str()), expectedOn ? 1.0f : 0.0f) << id;
        }
        // The switches' gestures sit inside the slider's own.
        const auto gestures = log.gestures();
        // The slider's own begin and end enclose one begin and end pair per switch, so the count
        // is 2 plus 2 per switch; switch i's pair sits at positions 1 + 2i and 2 + 2i.
        ASSERT_EQ (gestures.size(), 2 + 2 * c.switchedOn.size());
        for (size_t i = 0; i < c.switchedOn.size(); ++i)
        {
            EXPECT_EQ (gestures[1 + 2 * i], "begin " + c.switchedOn[i]);
            EXPECT_EQ (gestures[2 + 2 * i], "end " + c.switchedOn[i]);
        }
    }
}

TEST_F (ControlsTest, APressOnSwitchesAlreadyOnStillSendsBothGestures)
{
    setValue (processor, "eqOn", 1.0f);
    setValue (processor, "lowOn", 1.0f);
    ParameterLog log (processor);

    auto& gain = Probe::bandGain (editor, 0);
    Pointer pointer (gain);
    pointer.press (atCurrentValue (gain));
    pointer.release (atCurrentValue (gain));

    // Even with both switches already on, each still gets a begin, a value and an end, nested
    // inside the gain's gesture.
    EXPECT_EQ (log.events, (std::vector<std::string> { "begin lowGain", "begin eqOn", "value eqOn", "end eqOn", "begin lowOn",
                                                        "value lowOn", "end lowOn", "end lowGain" }));
}

TEST_F (ControlsTest, ARealDoubleClickReturnsHighFrequencyToItsDefaultAndSwitches)
{
    setValue (processor, "highFreq", 5000.0f);
    auto& frequency = Probe::bandFreq (editor, 5);
    Pointer pointer (frequency);
    const juce::Point<float> where { 20.0f, 10.0f };

    // Two presses and releases at one spot, the second marked as two clicks, followed by the
    // double-click call, reproduce what a user's double click delivers.
    pointer.press (where);
    pointer.release (where);
    pointer.press (where, 2);
    pointer.release (where);
    frequency.mouseDoubleClick (pointer.at (where, 2));

    // 12000 Hz is the high band's default frequency, and the double click also switches eqOn and
    // highOn on.
    EXPECT_FLOAT_EQ (valueOf (processor, "highFreq"), 12000.0f);
    EXPECT_EQ (valueOf (processor, "eqOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "highOn"), 1.0f);
}

TEST_F (ControlsTest, AWheelStepSwitchesTheLowCutButNotOverTheInputGain)
{
    // The input gain has no section to switch, so a wheel step over it leaves the filter switches
    // off.
    Pointer (Probe::inputGain (editor)).wheel (0.2f);
    EXPECT_EQ (valueOf (processor, "filtersOn"), 0.0f);
    EXPECT_EQ (valueOf (processor, "highPassOn"), 0.0f);

    const auto before = valueOf (processor, "highPass");
    Pointer (Probe::highPass (editor)).wheel (0.2f);
    EXPECT_NE (valueOf (processor, "highPass"), before);
    // A wheel step over the low cut knob changes its value and switches on filtersOn and
    // highPassOn, but not the high cut's lowPassOn.
    EXPECT_EQ (valueOf (processor, "filtersOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "highPassOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "lowPassOn"), 0.0f);
}

TEST_F (ControlsTest, TypingIntoTheHighCutBoxSwitchesOnlyForANewValue)
{
    auto& knob = Probe::lowPass (editor);

    // Typing the value the knob already holds changes nothing, so no switch turns on.
    typeInto (knob, juce::String (knob.getValue()));
    EXPECT_EQ (valueOf (processor, "filtersOn"), 0.0f);
    EXPECT_EQ (valueOf (processor, "lowPassOn"), 0.0f);

    typeInto (knob, "15000");
    EXPECT_NEAR (valueOf (processor, "lowPass"), 15000.0f, 1.0f);
    EXPECT_EQ (valueOf (processor, "filtersOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "lowPassOn"), 1.0f);
    EXPECT_EQ (valueOf (processor, "highPassOn"), 0.0f);
}

TEST_F (ControlsTest, TypedTextSetsAKnobInItsUnitOrLeavesItAsItWas)
{
    // NaN marks a text that must leave the knob untouched; it is tested with isnan, since NaN
    // compares equal to nothing.
    constexpr float unchanged = std::numeric_limits<float>::quiet_NaN();
    struct Typed { const char* text; float expected; };
    struct KnobCase { juce::Slider& knob; const char* id; float start; std::vector<Typed> typed; };
    // Gains accept a dB unit in any case and surrounding spaces. Frequencies take k, K or kHz as
    // thousands. A wrong unit or stray text is refused. Out-of-range values come back at the
    // range's end: 99 dB becomes 24, 1k on the high cut becomes 2000, and -3.04 dB becomes -3.0.
    const KnobCase cases[] {
        { Probe::inputGain (editor), "inputGain", 24.0f,
          { { "abc", unchanged }, { "", unchanged }, { "   ", unchanged }, { "6 Hz", unchanged }, { "5k", unchanged },
            { "6x", unchanged }, { "-6 dB", -6.0f }, { "+3.5dB", 3.5f }, { "-3.04 db", -3.0f }, { " 12 ", 12.0f },
            { "0", 0.0f } } },
        { Probe::outputGain (editor), "outputGain", -24.0f,
          { { "abc", unchanged }, { "", unchanged }, { "-", unchanged }, { ".", unchanged }, { "-12.5 DB", -12.5f },
            { "99", 24.0f } } },
        { Probe::lowPass (editor), "lowPass", 22000.0f,
          { { "5k", 5000.0f }, { "5 kHz", 5000.0f }, { "5kHz", 5000.0f }, { "5.5k", 5500.0f }, { "5.5 KHZ", 5500.0f },
            { "12 K", 12000.0f }, { "5000 Hz", 5000.0f }, { "5000hz", 5000.0f }, { "1k", 2000.0f },
            { "abc", unchanged }, { "", unchanged }, { "5 dB", unchanged }, { "5 kk", unchanged }, { "k", unchanged } } },
        { Probe::highPass (editor), "highPass", 20.0f,
          { { "0.1k", 100.0f }, { "150 Hz", 150.0f }, { "x", unchanged } } },
    };

    for (const auto& c : cases)
        for (const auto& typed : c.typed)
        {
            SCOPED_TRACE (std::string (c.id) + " typed '" + typed.text + "'");
            // Each typing starts from the case's start value with the three filter switches off.
            // The log is made afterwards, so only the typing's own events are recorded.
            setValue (processor, c.id, c.start);
            for (const auto* id : { "filtersOn", "lowPassOn", "highPassOn" })
                setValue (processor, id, 0.0f);
            const auto textBefore = boxText (c.knob);
            ParameterLog log (processor);

            typeInto (c.knob, typed.text);

            if (std::isnan (typed.expected))
            {
                // A refused text leaves the parameter, the box's shown text and the host
                // untouched.
                EXPECT_EQ (valueOf (processor, c.id), c.start);
                EXPECT_EQ (boxText (c.knob), textBefore);
                EXPECT_TRUE (log.events.empty()) << "nothing reaches the host, nothing is switched on";
            }
            else
            {
                EXPECT_NEAR (valueOf (processor, c.id), typed.expected, 1.0e-3f);
                // An accepted text sets the parameter, and the box then shows the knob's own text
                // for that value, unit suffix included.
                EXPECT_EQ (boxText (c.knob), c.knob.getTextFromValue (typed.expected));
            }
        }
}

TEST_F (ControlsTest, ValuesFromElsewhereSwitchNothing)
{
    ParameterLog log (processor);

    // Host automation.
    setValue (processor, "lowGain", 6.0f);
    setValue (processor, "highPass", 200.0f);
    setValue (processor, "mid2Q", 4.0f);
    // The slider follows the automated value, yet no switch moves.
    EXPECT_FLOAT_EQ ((float) Probe::bandGain (editor, 0).getValue(), 6.0f);

    // A restored state.
    QirelEQAudioProcessor other;
    setValue (other, "mid1Gain", -9.0f);
    setValue (other, "lowPass", 9000.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Restored values reach the editor through the message loop, so the loop runs for 20 ms before
    // the slider is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ ((float) Probe::bandGain (editor, 2).getValue(), -9.0f);

    // Neither the automation nor the restored state turns on any switch, and no gesture is sent.
    for (const auto* id : { "eqOn", "filtersOn", "lowOn", "mid1On", "mid2On", "highPassOn", "lowPassOn" })
        EXPECT_EQ (valueOf (processor, id), 0.0f) << id;
    EXPECT_TRUE (log.gestures().empty());
}

//==============================================================================
namespace
{
// The 27 parameters the reset button returns to their defaults, listed in the order their gestures
// are expected. eqOn, the two gains, phase and bypass are not among them.
const std::vector<std::string> resetIds {
    "highPass", "lowPass", "highPassOn", "lowPassOn", "filtersOn", "lowFreq", "lowGain", "lowMidFreq", "lowMidGain",
    "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain", "mid2Q", "highMidFreq", "highMidGain",
    "highMidQ", "highFreq", "highGain", "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn"
};

/** Whether the button is drawn lit: its body tinted cyan rather than dark. */
bool drawnLit (juce::Button& button)
{
    // Samples the rendered button at x 5 on its middle row; lit means green is clearly above red.
    const auto body = snapshot (button).getPixelAt (5, button.getHeight() / 2);
    return body.getGreen() > body.getRed() + 20;
}

void clickReset (QirelEQAudioProcessorEditor& editor, int times)
{
    auto& button = Probe::resetButton (editor);
    for (int i = 0; i < times; ++i)
    {
        const auto before = button.getToggleState();
        button.triggerClick();
        // The click's result is waited for: pumpUntil runs messages until the toggle state flips,
        // and the assertion fails if it never does.
        ASSERT_TRUE (pumpUntil ([&] { return button.getToggleState() != before; }));
    }
}
} // namespace

TEST_F (ControlsTest, ResetReturnsTheTwentySevenToTheirDefaultsAndLeavesTheRest)
{
    for (const auto& id : resetIds)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // Each parameter is moved to the normalised side opposite its default, 0.8 or 0.2, so
        // every one differs from its default before the reset.
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.2f : 0.8f);
    }
    const std::vector<std::pair<const char*, float>> kept { { "eqOn", 1.0f }, { "inputGain", -4.0f },
                                                             { "outputGain", 5.0f }, { "phase", 1.0f }, { "bypass", 1.0f } };
    for (const auto& [id, value] : kept)
        setValue (processor, id, value);

    ParameterLog log (processor);
    clickReset (editor, 1);

    std::vector<std::string> expectedGestures;
    for (const auto& id : resetIds)
    {
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id;
        expectedGestures.insert (expectedGestures.end(), { "begin " + id, "end " + id });
    }
    // Each of the 27 gets a begin and an end, in resetIds order.
    EXPECT_EQ (log.gestures(), expectedGestures);
    for (const auto& [id, value] : kept)
        EXPECT_FLOAT_EQ (valueOf (processor, id), value) << id;

    // Spot checks of defaults by value: low cut 20 Hz, high cut 22 kHz, mid1 Q 2, and the high
    // band's frequency slider at 12 kHz.
    EXPECT_FLOAT_EQ (valueOf (processor, "highPass"), 20.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "lowPass"), 22000.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "mid1Q"), 2.0f);
    EXPECT_FLOAT_EQ ((float) Probe::bandFreq (editor, 5).getValue(), 12000.0f);
    // After one click from the start, the button is on and drawn lit.
    EXPECT_TRUE (Probe::resetButton (editor).getToggleState());
    EXPECT_TRUE (drawnLit (Probe::resetButton (editor)));
}

TEST_F (ControlsTest, ResetAtDefaultsStillSendsEveryGestureAndTheButtonFlips)
{
    // The first click brings everything to its defaults and lights the button, so the second
    // click, the one measured, starts from defaults.
    clickReset (editor, 1);
    const auto valuesBefore = Probe::bandGain (editor, 3).getValue();

    ParameterLog log (processor);
    clickReset (editor, 1);

    EXPECT_EQ (log.gestures().size(), 2 * resetIds.size());
    // All 27 still send a value event and a gesture pair although no value changes, and the button
    // turns back off.
    EXPECT_EQ (std::count_if (log.events.begin(), log.events.end(), [] (auto& e) { return e.rfind ("value ", 0) == 0; }), 27);
    EXPECT_EQ (Probe::bandGain (editor, 3).getValue(), valuesBefore);
    EXPECT_FALSE (Probe::resetButton (editor).getToggleState());
    EXPECT_FALSE (drawnLit (Probe::resetButton (editor)));
    EXPECT_EQ (valueOf (processor, "eqOn"), 0.0f);
}

//==============================================================================
TEST_F (ControlsTest, KnobsAndBarsAreConfiguredByTheirParameter)
{
    struct SliderCase { const char* name; juce::Slider& slider; bool knob; const char* caption; const char* suffix; juce::Colour accent; };
    const SliderCase cases[] {
        { "input gain", Probe::inputGain (editor), true, "GAIN", " dB", quorvane::palette::cyan },
        { "output gain", Probe::outputGain (editor), true, "GAIN", " dB", quorvane::palette::cyan },
        { "low cut", Probe::highPass (editor), true, "FREQ", " Hz", quorvane::palette::cyan },
        { "high cut", Probe::lowPass (editor), true, "FREQ", " Hz", quorvane::palette::bandColours[5] },
        { "LOW freq", Probe::bandFreq (editor, 0), false, "FREQ", " Hz", quorvane::palette::bandColours[0] },
        { "HIGH MID gain", Probe::bandGain (editor, 4), false, "GAIN", " dB", quorvane::palette::bandColours[4] },
        { "MID 2 Q", Probe::bandQ (editor, 2), false, "Q", "", quorvane::palette::bandColours[3] },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& s = c.slider;
        EXPECT_EQ (s.getComponentID(), c.caption);
        EXPECT_EQ (s.getName(), c.caption);
        // Knobs are rotary with a 74 × 20 text box below; bars are linear with no text box.
        EXPECT_EQ (s.getSliderStyle(), c.knob ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::LinearBar);
        EXPECT_EQ (s.getTextBoxPosition(), c.knob ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox);
        EXPECT_EQ (s.getTextBoxWidth(), c.knob ? 74 : 0);
        EXPECT_EQ (s.getTextBoxHeight(), c.knob ? 20 : 0);
        // The text box must be editable, bars included.
        EXPECT_FALSE (s.isTextBoxEditable() == false);
        EXPECT_EQ (s.getTextValueSuffix(), c.suffix);
        EXPECT_TRUE (s.getTextFromValue (s.getValue()).endsWith (c.suffix));
        // Gains and the low cut take cyan, and the rest take their band's colour; the MID 2 Q bar
        // takes bandColours[3] because bands count from LOW at 0.
        EXPECT_EQ (s.findColour (juce::Slider::rotarySliderFillColourId), c.accent);
        EXPECT_EQ (s.getRotaryParameters().startAngleRadians, 3.926991f);
        EXPECT_EQ (s.getRotaryParameters().endAngleRadians, 8.6393805f);
        EXPECT_TRUE (s.getRotaryParameters().stopAtEnd);
        // No slider carries an onValueChange handler, and neither gain knob has an onDragStart.
        EXPECT_FALSE (s.onValueChange);
    }
    EXPECT_FALSE (Probe::inputGain (editor).onDragStart);
    EXPECT_FALSE (Probe::outputGain (editor).onDragStart);
}

TEST_F (ControlsTest, DraggingShowsTheValueBubbleInsideTheWindow)
{
    auto& gain = Probe::bandGain (editor, 1);
    const auto childrenBefore = editor.getNumChildComponents();
    Pointer pointer (gain);
    pointer.press (atCurrentValue (gain));

    // While the press is held, the editor gains exactly one child, the value bubble; the release
    // that follows ends the drag.
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore + 1) << "the bubble is a child of the editor";
    pointer.release (atCurrentValue (gain));
}

TEST_F (ControlsTest, KnobTextBoxesTakeTheLookAndFeelsTextBoxColours)
{
    using quorvane::palette::atAlpha;

    for (auto* knob : { &Probe::inputGain (editor), &Probe::outputGain (editor), &Probe::highPass (editor),
                        &Probe::lowPass (editor) })
    {
        // Each of the four knobs' value boxes must use the palette's text colour, a translucent
        // background and a translucent outline.
        const auto* box = valueBox (*knob);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->findColour (juce::Label::textColourId), quorvane::palette::text);
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), atAlpha (quorvane::palette::background, 0xb8));
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), atAlpha (quorvane::palette::line, 0x61));
    }
}
