// Editing the bands by their points in the response display: hit test, switching on, Alt reset,
// frequency/gain and Q drags, and the change gestures the host sees.
#include <gtest/gtest.h>

#include "DisplayProbe.h"
#include "ParameterLog.h"
#include "plugin/EditorTables.h"

#include <string>
#include <vector>

using namespace display_test;
using Probe = QirelEQDisplayProbe;

namespace
{

// Raw modifier bits as the display tests them; on Linux the framework's own commandModifier is
// the Control bit, so Command is given as its raw bit.
constexpr int none = 0, control = 2, alt = 4, command = 8, rightButton = 32, middleButton = 64;

using qirel_test::ParameterLog;

// Gives a display fixture pointer events sent straight to the display's mouse handlers, and a
// ParameterLog that records each value change and each gesture begin and end as strings such as
// "value eqOn" or "begin mid1Gain".
struct PointerFixture : DisplayFixture
{
    // Builds one event with the display as both event and originating component and click count 1.
    // It uses the same time for the event and the press, and passes the given position as the
    // mouse-down position too. The display therefore cannot learn where the press began from a
    // drag event's own down position.
    juce::MouseEvent eventAt (juce::Point<float> position, int flags)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (flags),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &display, &display, now, position, now, 1, false };
    }

    // Calls mouseDown directly, so no real mouse or message loop is involved.
    void press (juce::Point<float> p, int flags = none) { display.mouseDown (eventAt (p, flags)); }
    void drag (juce::Point<float> p, int flags = none) { display.mouseDrag (eventAt (p, flags)); }
    void release (juce::Point<float> p, int flags = none) { display.mouseUp (eventAt (p, flags)); }

    // Band indices follow the cases below: 0 LOW, 1 LOW MID, 2 MID 1, 3 MID 2, 4 HIGH MID, 5 HIGH.
    juce::Point<float> point (int band) { return display.bandPoint (band); }
    // Reads the parameter's normalised 0 to 1 value; the Q tests measure their steps in this
    // range.
    float normalised (const std::string& id) { return processor.parameters.getParameter (id)->getValue(); }

    // Created with the processor, so it records only changes made after the fixture is built.
    ParameterLog log { processor };
};

using Events = std::vector<std::string>;

} // namespace

// The hit radius is a strict Euclidean distance: (12, 16) is exactly 20 px away and misses, while
// (11.9, 15.9) is about 19.86 px and hits.
TEST (BandPoints, HitOnlyStrictlyNearerThanTwentyPixels)
{
    struct Case { juce::Point<float> offset; bool hit; };
    const Case cases[] = {
        { { 0.0f, 19.9f }, true }, { { 0.0f, 20.0f }, false }, { { -19.9f, 0.0f }, true }, { { 20.0f, 0.0f }, false },
        { { 12.0f, 16.0f }, false }, { { 11.9f, 15.9f }, true }, { { 0.0f, 0.0f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset.toString().toStdString());
        PointerFixture f;
        const auto at = f.point (2) + c.offset;
        f.press (at);
        EXPECT_EQ (Probe::draggedBand (f.display), c.hit ? 2 : -1);
        // A hit on MID 1's point switches both the band and the EQ section on; a miss leaves both
        // off.
        EXPECT_EQ (f.value ("mid1On"), c.hit ? 1.0f : 0.0f);
        EXPECT_EQ (f.value ("eqOn"), c.hit ? 1.0f : 0.0f);
        if (! c.hit)
        {
            f.drag (at + juce::Point<float> (30, 30));
            f.release (at);
            // The 30 px drag after a miss must not move any band or emit any event.
            EXPECT_EQ (f.log.events, Events {}); // a miss changes nothing and ends no gesture
        }
    }
}

// The first two cases put two points on the same spot, so the press is equally near both and the
// lower band index is expected. The last two cases put points 50 Hz apart and offset the press 2
// px towards one of them.
TEST (BandPoints, NearestPointWinsAndTiesGoToTheLowerBand)
{
    struct Case { const char* name; std::vector<std::pair<std::string, float>> settings; int pointOf; juce::Point<float> offset; int grabbed; };
    const Case cases[] = {
        { "MID 1 and MID 2 on one spot", { { "mid1Freq", 1000 }, { "mid2Freq", 1000 } }, 3, { 4, 5 }, 2 },
        { "LOW and HIGH on one spot", { { "lowFreq", 2000 }, { "highFreq", 2000 }, { "lowGain", 6 }, { "highGain", 6 } }, 5, { -3, 0 }, 0 },
        { "HIGH MID nearer than MID 2", { { "mid2Freq", 1000 }, { "highMidFreq", 1050 } }, 4, { 2, 0 }, 4 },
        { "MID 2 nearer than HIGH MID", { { "mid2Freq", 1000 }, { "highMidFreq", 1050 } }, 3, { -2, 0 }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        f.set (c.settings);
        f.press (f.point (c.pointOf) + c.offset);
        EXPECT_EQ (Probe::draggedBand (f.display), c.grabbed);
    }
}

// Switching on happens on the press whatever the modifiers or button, and it is a plain value
// change rather than a gesture.
TEST (BandPoints, PressSwitchesEqAndBandOnWithoutAGesture)
{
    struct Case { const char* name; int flags; };
    const Case cases[] = { { "plain", none }, { "Alt", alt }, { "Control", control }, { "right button", rightButton } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        ASSERT_EQ (f.value ("eqOn"), 0.0f);
        ASSERT_EQ (f.value ("mid2On"), 0.0f);

        f.press (f.point (3), c.flags);
        f.release (f.point (3), c.flags);

        EXPECT_EQ (f.value ("eqOn"), 1.0f);
        EXPECT_EQ (f.value ("mid2On"), 1.0f);
        // EQ on is set before the band's on switch; the later events may be gesture begins for
        // gain and frequency.
        ASSERT_GE (f.log.events.size(), 2u);
        EXPECT_EQ (f.log.events[0], "value eqOn");
        EXPECT_EQ (f.log.events[1], "value mid2On");
        for (const auto& e : f.log.gestures())
            EXPECT_TRUE (e.find ("eqOn") == std::string::npos && e.find ("mid2On") == std::string::npos) << e;
    }

    // Already on: switched on again all the same, still without a gesture.
    PointerFixture f;
    f.set ({ { "eqOn", 1 }, { "mid2On", 1 } });
    f.log.events.clear();
    f.press (f.point (3));
    // Even when both switches are already on, the press sets them again, then begins the gain
    // gesture before the frequency one.
    EXPECT_EQ (f.log.events, (Events { "value eqOn", "value mid2On", "begin mid2Gain", "begin mid2Freq" }));
}

TEST (BandPoints, AltClickResetsTheBandAndEndsThePress)
{
    // moved is applied before the press; resets is the exact event sequence Alt-click must
    // produce; defaults are the values expected afterwards.
    struct Case { const char* name; int band; std::vector<std::pair<std::string, float>> moved; Events resets;
                  std::vector<std::pair<std::string, float>> defaults; };
    const Case cases[] = {
        { "MID 1", 2, { { "mid1Gain", 7 }, { "mid1Freq", 1500 }, { "mid1Q", 5 } },
          { "value eqOn", "value mid1On", "value mid1Gain", "value mid1Freq", "value mid1Q" },
          { { "mid1Gain", 0 }, { "mid1Freq", 800 }, { "mid1Q", 2 } } },
        { "LOW", 0, { { "lowGain", -4 }, { "lowFreq", 60 } },
          { "value eqOn", "value lowOn", "value lowGain", "value lowFreq" },
          { { "lowGain", 0 }, { "lowFreq", 100 } } },
        { "HIGH, with a button and Control too", 5, { { "highGain", 3 } },
          { "value eqOn", "value highOn", "value highGain", "value highFreq" },
          { { "highGain", 0 }, { "highFreq", 12000 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        f.set (c.moved);
        f.log.events.clear();

        const auto at = f.point (c.band);
        // The HIGH case also holds Control and the middle button, which must not stop Alt from
        // resetting.
        f.press (at, alt | (c.band == 5 ? control | middleButton : none));
        // A reset rewrites each of the band's parameters, including those that were never moved;
        // HIGH resets highFreq although only highGain changed. Shelving bands have no Q to reset.
        EXPECT_EQ (f.log.events, c.resets);
        for (const auto& [id, value] : c.defaults)
            EXPECT_FLOAT_EQ (f.value (id), value) << id;
        // No band stays grabbed, which is why the drag and release below do nothing.
        EXPECT_EQ (Probe::draggedBand (f.display), -1);

        // The press ended there: a drag and the release change nothing and end no gesture.
        f.log.events.clear();
        f.drag (at + juce::Point<float> (40, -40));
        f.release (at + juce::Point<float> (40, -40));
        EXPECT_EQ (f.log.events, Events {});
    }
}

TEST (BandPoints, DragSetsGainThenFrequencyFromThePointer)
{
    struct Case { const char* name; int band; juce::Point<float> to; float gain; float hertz; };
    // Maps frequency to the design x position logarithmically: 20 Hz gives x 13 and 22000 Hz (20 ×
    // 1100) gives x 1211.
    const auto designX = [] (float hertz) { return 13.0f + 1198.0f * std::log (hertz / 20.0f) / std::log (1100.0f); };
    // The gain cases imply 0 dB at y 121 and 18 dB per 111 px: y 84 gives +6 and y 195 gives -12.
    // Gain stops at +15 from y 28.5 upwards and at -15 further down. Frequency is clamped to each
    // band's range, for example LOW 20 to 2000 Hz.
    const Case cases[] = {
        { "MID 1 to 1 kHz, +6 dB", 2, { designX (1000), 84.0f }, 6.0f, 1000.0f },
        { "MID 1 to 500 Hz, -12 dB", 2, { designX (500), 195.0f }, -12.0f, 500.0f },
        { "above the plot", 2, { designX (800), -50.0f }, 15.0f, 800.0f },
        { "just above 28.5", 2, { designX (800), 28.0f }, 15.0f, 800.0f },
        { "just below 28.5", 2, { designX (800), 29.0f }, 14.9f, 800.0f },
        { "below the plot", 2, { designX (800), 400.0f }, -15.0f, 800.0f },
        { "LOW far right", 0, { 5000.0f, 121.0f }, 0.0f, 2000.0f },
        { "LOW far left", 0, { -300.0f, 121.0f }, 0.0f, 20.0f },
        { "HIGH far right", 5, { 5000.0f, 121.0f }, 0.0f, 22000.0f },
        { "HIGH MID far left", 4, { 0.0f, 121.0f }, 0.0f, 600.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        const auto gainId = std::string (quorvane::editor::gainIds[static_cast<size_t> (c.band)]);
        const auto frequencyId = std::string (quorvane::editor::frequencyIds[static_cast<size_t> (c.band)]);

        // Grabbed off-centre: the first drag event puts the point under the pointer all the same.
        f.press (f.point (c.band) + juce::Point<float> (6, -6));
        f.log.events.clear();
        f.drag (c.to);

        // The log is cleared after the press, so the drag must show plain value changes (gain
        // first, then frequency) and no new gestures.
        EXPECT_EQ (f.log.events, (Events { "value " + gainId, "value " + frequencyId }));
        EXPECT_NEAR (f.value (gainId), c.gain, 1e-4f);
        EXPECT_NEAR (f.value (frequencyId), c.hertz, 1.0f);
        EXPECT_FALSE (Probe::draggingQ (f.display));
    }
}

// Q moves by the vertical distance from the press: 100 px up adds 0.5 to the normalised Q, and
// Command makes it ten times finer. Each step in a case starts from the press again, so the
// expected change is relative to q0 and not cumulative.
TEST (BandPoints, ControlDragChangesQOnThePeakingBands)
{
    struct Step { float up; int flags; float change; };
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        { "100 px up", { { 100, control, 0.5f } } },
        { "100 px up with Command", { { 100, control | command, 0.05f } } },
        { "Command read at every event", { { 100, control | command, 0.05f }, { 100, control, 0.5f }, { 100, command, 0.05f } } },
        { "down", { { -40, control, -0.2f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        // The 3, 4 offset shows that Q follows the distance from the press, not from the point;
        // the 25 px sideways part of each drag does nothing.
        const auto start = f.point (1) + juce::Point<float> (3, 4); // relative to the press, not the point
        const auto q0 = f.normalised ("lowMidQ");
        f.press (start, control);
        EXPECT_TRUE (Probe::draggingQ (f.display));

        // Command is read from each drag event, and the press alone decides Q mode: the last step
        // drops Control and still changes Q.
        for (const auto& step : c.steps)
        {
            f.drag (start + juce::Point<float> (25, -step.up), step.flags);
            EXPECT_NEAR (f.normalised ("lowMidQ"), q0 + step.change, 0.003f);
        }
        // Q mode leaves gain and frequency at their defaults, 0 dB and 350 Hz.
        EXPECT_FLOAT_EQ (f.value ("lowMidGain"), 0.0f);
        EXPECT_FLOAT_EQ (f.value ("lowMidFreq"), 350.0f);
    }
}

// 1000 px in either direction pushes Q past both ends: it clamps to normalised 1 (Q 12) and 0 (Q
// 0.2).
TEST (BandPoints, QDragStaysWithinTheRange)
{
    PointerFixture f;
    const auto start = f.point (4);
    f.press (start, control);
    f.drag (start + juce::Point<float> (0, -1000), control);
    EXPECT_EQ (f.normalised ("highMidQ"), 1.0f);
    EXPECT_FLOAT_EQ (f.value ("highMidQ"), 12.0f);
    f.drag (start + juce::Point<float> (0, 1000), control);
    EXPECT_EQ (f.normalised ("highMidQ"), 0.0f);
    EXPECT_FLOAT_EQ (f.value ("highMidQ"), 0.2f);
}

// LOW and HIGH are shelves, so Control does not start a Q drag. The 37 px upward move gives 37 ×
// 18 / 111 = +6 dB, and the leftward move lowers the frequency below its default.
TEST (BandPoints, ControlOnTheShelvesStillMovesFrequencyAndGain)
{
    for (const auto band : { 0, 5 })
    {
        SCOPED_TRACE (band);
        PointerFixture f;
        const auto start = f.point (band);
        f.press (start, control);
        EXPECT_FALSE (Probe::draggingQ (f.display));
        f.drag (start + juce::Point<float> (-30, -37), control);
        EXPECT_NEAR (f.value (quorvane::editor::gainIds[static_cast<size_t> (band)]), 6.0f, 1e-4f);
        EXPECT_LT (f.value (quorvane::editor::frequencyIds[static_cast<size_t> (band)]), band == 0 ? 100.0f : 12000.0f);
    }
}

TEST (BandPoints, GesturesBegunOnThePressEndOnTheRelease)
{
    // Frequency and gain gestures begin and end gain first; a Q drag opens only the Q gesture;
    // Command alone is an ordinary frequency and gain drag; Alt-click opens none.
    struct Case { const char* name; int band; int flags; Events gestures; };
    const Case cases[] = {
        { "frequency and gain", 2, none, { "begin mid1Gain", "begin mid1Freq", "end mid1Gain", "end mid1Freq" } },
        { "Q", 2, control, { "begin mid1Q", "end mid1Q" } },
        { "Q with Command", 3, control | command, { "begin mid2Q", "end mid2Q" } },
        { "Command alone", 3, command, { "begin mid2Gain", "begin mid2Freq", "end mid2Gain", "end mid2Freq" } },
        { "LOW with Control", 0, control, { "begin lowGain", "begin lowFreq", "end lowGain", "end lowFreq" } },
        { "Alt-click", 2, alt, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PointerFixture f;
        const auto at = f.point (c.band);
        f.press (at, c.flags);
        // Three drags of (5, -7) px steps, each with the case's modifiers.
        for (int step = 1; step <= 3; ++step)
            f.drag (at + juce::Point<float> (5.0f * static_cast<float> (step), -7.0f * static_cast<float> (step)), c.flags);
        f.release (at, c.flags);
        EXPECT_EQ (f.log.gestures(), c.gestures);
        EXPECT_EQ (Probe::draggedBand (f.display), -1);
        EXPECT_FALSE (Probe::draggingQ (f.display));

        // A second release ends nothing more.
        f.release (at, c.flags);
        EXPECT_EQ (f.log.gestures(), c.gestures);
    }
}

TEST (BandPoints, DraggedPointDrawsBrighterWhileHeld)
{
    PointerFixture f;
    f.set ({ { "eqOn", 1 }, { "mid1On", 1 } });
    const auto idle = f.render();
    f.press (f.point (2));
    const auto held = f.render();
    f.release (f.point (2));
    const auto released = f.render();

    const auto p = f.point (2);
    // Samples the pixel 3 px below the point's centre, which the test expects to change while the
    // point is held.
    const auto x = static_cast<int> (p.x), y = static_cast<int> (p.y) + 3;
    const auto sum = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    // Held must be brighter by more than 30 in the summed red, green and blue, and release must
    // restore exactly the idle pixel.
    EXPECT_GT (sum (held.getPixelAt (x, y)), sum (idle.getPixelAt (x, y)) + 30);
    EXPECT_EQ (released.getPixelAt (x, y), idle.getPixelAt (x, y));
}

TEST (BandPoints, ClosingTheDisplayMidDragEndsItsGestures)
{
    struct Case { const char* name; int flags; Events gestures; };
    const Case cases[] = {
        { "frequency and gain", none, { "begin mid1Gain", "begin mid1Freq", "end mid1Gain", "end mid1Freq" } },
        { "Q", control, { "begin mid1Q", "end mid1Q" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The processor and log are declared outside the inner scope so that they outlive the
        // display destroyed at its end.
        QirelEQAudioProcessor processor;
        ParameterLog log { processor };
        {
            QirelEQDisplay display { processor };
            // The display is sized to the design size before bandPoint is read.
            display.setSize (designWidth, designHeight);
            const auto at = display.bandPoint (2);
            const auto now = juce::Time::getCurrentTime();
            display.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (c.flags),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &display, &display, now, at, now, 1, false });
        }
        // The press began gestures and no release came, so only destroying the display can have
        // produced the end events expected here.
        EXPECT_EQ (log.gestures(), c.gestures);
    }
}
