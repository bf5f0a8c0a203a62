// The plug-in window on a real X server, driven by real pointer events (xdotool through the
// server's XTest extension), with audio looping through the native process procedure.

#include "AaxTestSupport.h"
#include "ScreenCapture.h"
#include "TestPictures.h"
#include "host/DesktopWindow.h"
#include "host/EditorView.h"
#include "host/LoopedPlayback.h"
#include "plugin/EditorLook.h"
#include "plugin/EditorTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using qirel::host::AutomationEvent;
namespace design = quorvane::editor::design;

namespace
{
// Drives a plug-in editor window on a live X server with xdotool and checks parameter values, the
// host's automation gestures and screenshots. The RealWindow fixture starts an instance, opens its
// view in a window, plays looped noise in real time, waits for the window to be visible and for a
// quarter second of audio, then clears automation events so each test sees only its own. Tests
// turn design rectangles into screen points, send pointer or key events while pumping the message
// loop, and wait for the host to record a release before checking values. waitLimitMs is the
// default ceiling for each wait.
constexpr int waitLimitMs = 10000;

/** Lets the message loop run until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int limitMs = waitLimitMs)
{
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a limit of zero.
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // The loop runs in 10 ms slices, so a wait can overshoot its limit by up to one slice.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void pump (int milliseconds)
{
    // The condition never holds, so this simply turns the message loop for the given time and
    // discards the false result.
    pumpUntil ([] { return false; }, milliseconds);
}

juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    // a is taken by value, so the caller's array is untouched; this lets command lists be chained,
    // as in moveTo (p) + { "mousedown", "1" }.
    a.addArray (b);
    return a;
}

/** Runs xdotool with the message loop turning, so the window answers the events as they come. */
::testing::AssertionResult xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray ("xdotool") + arguments, juce::ChildProcess::wantStdErr))
        return ::testing::AssertionFailure() << "xdotool did not start";
    // The window handles the injected events only while the message loop turns, so this pumps
    // instead of blocking on the child.
    if (! pumpUntil ([&child] { return ! child.isRunning(); }))
    {
        child.kill();
        return ::testing::AssertionFailure() << "xdotool " << arguments.joinIntoString (" ") << " did not finish";
    }
    // The exit code is read only after the process has ended; standard error is in the output
    // because of wantStdErr.
    if (const auto status = child.getExitCode(); status != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.joinIntoString (" ") << " ended with " << status
                                             << ": " << child.readAllProcessOutput();
    return ::testing::AssertionSuccess();
}

juce::StringArray moveTo (juce::Point<int> p)
{
    // xdotool accepts several commands in one run, so these tokens can be followed by further
    // commands in the same argument list.
    return { "mousemove", juce::String (p.x), juce::String (p.y) };
}

/** The forward mappings of the response display, in its own pixels. */
juce::Point<float> displayPointFor (float hertz, float decibels, juce::Rectangle<int> display)
{
    const auto w = float (display.getWidth()), h = float (display.getHeight());
    // Frequency is logarithmic from 20 Hz over a factor of 1100, between 13-pixel side margins;
    // gain is linear from +18 dB at the top to -18 dB at the bottom, inside 10-pixel margins. For
    // a 626 by 220 display, 800 Hz lands at x = 13 + 600 * ln 40 / ln 1100 ≈ 329 and 0 dB at y =
    // 110.
    return { 13.0f + (w - 26.0f) * std::log (hertz / 20.0f) / std::log (1100.0f),
             10.0f + (18.0f - decibels) / 36.0f * (h - 20.0f) };
}

float frequencyAt (float x, juce::Rectangle<int> display)
{
    const auto u = (x - 13.0f) / (float (display.getWidth()) - 26.0f);
    // Inverse of the x mapping: points left of the margin read 20 Hz and points right of the plot
    // clamp at 20 * 1100 = 22000 Hz.
    return u < 0.0f ? 20.0f : 20.0f * std::pow (1100.0f, std::min (1.0f, u));
}

float gainAt (float y, juce::Rectangle<int> display)
{
    const auto t = (y - 10.0f) / (float (display.getHeight()) - 20.0f);
    // Inverse of the y mapping: points above the margin read +18 dB and points below clamp at -18
    // dB; y = 110 in a 220-pixel display gives t = 0.5 and 0 dB.
    return t < 0.0f ? 18.0f : 18.0f - 36.0f * std::min (1.0f, t);
}

/** Pixels in a box around a point that show exactly this colour, give or take a little. */
int pixelsOfColourAround (const juce::Image& image, juce::Point<int> centre, juce::Colour colour)
{
    // A 15 by 15 box, so at most 225 pixels count; each channel may differ by up to 6 of 255.
    constexpr int halfBox = 7, tolerance = 6;
    int count = 0;
    for (int y = centre.y - halfBox; y <= centre.y + halfBox; ++y)
        for (int x = centre.x - halfBox; x <= centre.x + halfBox; ++x)
        {
            // Near the image edge part of the box falls outside and is skipped, which lowers the
            // possible count.
            if (! image.getBounds().contains (x, y))
                continue;
            const auto pixel = image.getPixelAt (x, y);
            if (std::abs (pixel.getRed() - colour.getRed()) <= tolerance
                && std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

std::vector<std::string> gesturesIn (const std::vector<AutomationEvent>& events)
{
    std::vector<std::string> gestures;
    // Set events are dropped; touches and releases become strings such as "touch mid1Gain", in the
    // order recorded.
    for (const auto& event : events)
        if (event.kind != AutomationEvent::Kind::set)
            gestures.push_back ((event.kind == AutomationEvent::Kind::touch ? "touch " : "release ") + event.parameterID);
    return gestures;
}

bool hasEvent (const std::vector<AutomationEvent>& events, AutomationEvent::Kind kind, const std::string& id)
{
    return std::any_of (events.begin(), events.end(),
                        [&] (const auto& event) { return event.kind == kind && event.parameterID == id; });
}

//==============================================================================
/** One instance with its view in a window on the X server, playing noise in real time. */
class RealWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = qirel_aax_test::startedInstance();
        editor = &qirel::host::openEditorView (*instance);
        // Playback reads from the source buffer and the instance; the player drives playback, and
        // it is started only once the window exists.
        playback = std::make_unique<qirel::host::LoopedPlayback> (*instance, source, 48000.0, 512);
        player = std::make_unique<qirel::host::RealTimePlayer> (*playback);
        window = std::make_unique<qirel::host::PluginWindow> ("Qirel-EQ window test", *editor);
        player->start();

        // search --sync waits until a visible window has exactly this title; the anchors keep
        // longer titles from matching.
        ASSERT_TRUE (xdotool ({ "search", "--sync", "--onlyvisible", "--name", "^Qirel-EQ window test$" }));
        // A quarter second of audio at 48 kHz, 12000 samples, shows the real-time loop is running.
        ASSERT_TRUE (pumpUntil ([this] { return playback->samplesPlayed() > 48000 / 4; }));
        pump (300);
        // Events produced while starting up are cleared so each test's gesture lists begin empty.
        instance->clearAutomationEvents();
    }

    void TearDown() override
    {
        // The player may be null if SetUp stopped early; it is stopped before anything it plays
        // from is reset, and the members are then released in the reverse order of creation.
        if (player != nullptr)
            player->stop();
        window.reset();
        player.reset();
        playback.reset();
        instance.reset();
    }

    /** A design rectangle of the window's layout, scaled to the window's size. */
    juce::Rectangle<int> laidOut (quorvane::editor::DesignRect r) const
    {
        // x and y scale separately, so a window twice the design width but equal height gives sx 2
        // and sy 1.
        const auto sx = float (editor->getWidth()) / quorvane::editor::designWidth;
        const auto sy = float (editor->getHeight()) / quorvane::editor::designHeight;
        return { juce::roundToInt (r.x * sx), juce::roundToInt (r.y * sy), juce::roundToInt (r.w * sx),
                 juce::roundToInt (r.h * sy) };
    }

    juce::Point<int> onScreen (juce::Point<float> inEditor) const
    {
        return editor->localPointToGlobal (inEditor.roundToInt());
    }

    juce::Image screenshot (const char* name) const
    {
        // The editor's screen bounds are captured, so image coordinates equal editor coordinates;
        // no file is written when capture fails.
        auto image = qirel_window_test::captureScreen (editor->getScreenBounds());
        if (image.isValid())
            writePng (image, name);
        return image;
    }

    double value (const char* id) const
    {
        return instance->parameter (id)->GetRealValue();
    }

    /** What the parameter makes of a value: clamped to its range and snapped to its step. */
    double legal (const char* id, double realValue) const
    {
        auto* parameter = qirel_aax_test::equaliserOf (*instance).parameters.getParameter (id);
        // The round trip through the normalised value applies the parameter's own clamping and
        // step.
        return parameter->convertFrom0to1 (parameter->convertTo0to1 (float (realValue)));
    }

    bool hostSaw (AutomationEvent::Kind kind, const char* id) const
    {
        return hasEvent (instance->automationEvents(), kind, id);
    }

    const juce::AudioBuffer<float> source = qirel_aax_test::noiseBlock (2, 48000, 9, 0.25f);
    std::unique_ptr<qirel::host::HostInstance> instance;
    juce::Component* editor = nullptr;
    std::unique_ptr<qirel::host::LoopedPlayback> playback;
    std::unique_ptr<qirel::host::RealTimePlayer> player;
    std::unique_ptr<qirel::host::PluginWindow> window;
};
} // namespace

TEST_F (RealWindow, DraggingTheMid1PointSwitchesItOnAndMovesItUnderThePointer)
{
    constexpr int mid1 = 2;
    const auto display = laidOut (design::display);
    // The drag starts at 800 Hz, 0 dB and ends at 2000 Hz, +6 dB, each converted from display
    // pixels to editor and then screen coordinates.
    const auto start = onScreen (display.getPosition().toFloat() + displayPointFor (800.0f, 0.0f, display));
    const auto end = onScreen (display.getPosition().toFloat() + displayPointFor (2000.0f, 6.0f, display));
    // The colour the test looks for at an on band's point.
    const auto pointColour = quorvane::palette::bandColours[mid1].brighter (0.15f);
    // Converts a screen point into the screenshot's coordinates.
    const auto toImage = [this] (juce::Point<int> screen) { return screen - editor->getScreenPosition(); };

    ASSERT_EQ (value ("eqOn"), 0.0);
    ASSERT_EQ (value ("mid1On"), 0.0);
    const auto before = screenshot ("real-window-before-drag.png");
    ASSERT_TRUE (before.isValid());
    EXPECT_LT (pixelsOfColourAround (before, toImage (start), pointColour), 5) << "an off band shows a ring, not a disc";

    // The midpoint gives the drag an intermediate motion between press and release.
    const auto middle = (start + end) / 2;
    ASSERT_TRUE (xdotool (moveTo (start) + juce::StringArray { "mousedown", "1" } + moveTo (middle) + moveTo (end)
                          + juce::StringArray { "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([this] { return hostSaw (AutomationEvent::Kind::release, "mid1Freq"); }))
        << "the release never reached the host";

    EXPECT_EQ (value ("eqOn"), 1.0);
    EXPECT_EQ (value ("mid1On"), 1.0);
    const auto releaseInDisplay = (end - editor->getScreenPosition() - display.getPosition()).toFloat();
    // These compare against the point where the pointer let go, as the parameter would store it;
    // the absolute checks below catch a mapping that is consistent but shifted.
    EXPECT_NEAR (value ("mid1Gain"), legal ("mid1Gain", gainAt (releaseInDisplay.y, display)), 0.051);
    EXPECT_NEAR (value ("mid1Freq"), legal ("mid1Freq", frequencyAt (releaseInDisplay.x, display)), 1.01);
    EXPECT_NEAR (value ("mid1Freq"), 2000.0, 20.0);
    EXPECT_NEAR (value ("mid1Gain"), 6.0, 0.3);

    // The switches change without a gesture; the drag is one gesture on gain and frequency.
    EXPECT_THAT (gesturesIn (instance->automationEvents()),
                 ::testing::ElementsAre ("touch mid1Gain", "touch mid1Freq", "release mid1Gain", "release mid1Freq"));
    EXPECT_TRUE (hostSaw (AutomationEvent::Kind::set, "eqOn"));
    EXPECT_TRUE (hostSaw (AutomationEvent::Kind::set, "mid1On"));

    juce::Image after;
    // The display redraws asynchronously, so capture repeats for up to 3 s until at least 40 of
    // the box's 225 pixels show the point colour.
    const auto moved = pumpUntil ([&] {
        after = screenshot ("real-window-after-drag.png");
        return pixelsOfColourAround (after, toImage (end), pointColour) >= 40;
    }, 3000);
    EXPECT_TRUE (moved) << "no MID 1 disc where the pointer let go; see real-window-after-drag.png";
    // Uses the last frame captured by the loop above.
    EXPECT_LT (pixelsOfColourAround (after, toImage (start), pointColour), 5) << "the point is still where it was";
}

TEST_F (RealWindow, PressingABarSliderSwitchesItsBandOnAndTheDragSetsItsValue)
{
    constexpr int mid2 = 3;
    const auto slider = laidOut (design::bandGainSlider (mid2));
    const auto row = float (slider.getCentreY());
    // Press at a quarter and release at three quarters of the bar's width, both on its centre row.
    const auto pressAt = onScreen ({ float (slider.getX()) + 0.25f * float (slider.getWidth()), row });
    const auto releaseAt = onScreen ({ float (slider.getX()) + 0.75f * float (slider.getWidth()), row });
    // A bar slider maps its x across the bar to the parameter's normalised range; allow two pixels.
    const auto normalisedAt = [&] (juce::Point<int> screen) {
        // With the slider at x 100 and 200 wide, a press 150 pixels into the editor gives 0.25.
        return double (screen.x - editor->getScreenX() - slider.getX()) / double (slider.getWidth());
    };
    // Two pixels as a fraction of the bar; a 200-pixel bar gives 0.01.
    const auto tolerance = 2.0 / slider.getWidth();

    ASSERT_EQ (value ("eqOn"), 0.0);
    ASSERT_EQ (value ("mid2On"), 0.0);

    ASSERT_TRUE (xdotool (moveTo (pressAt) + juce::StringArray { "mousedown", "1" }));
    ASSERT_TRUE (pumpUntil ([this] { return hostSaw (AutomationEvent::Kind::touch, "mid2Gain"); }))
        << "the press never reached the host";
    // The touch arrives with the press; the extra pump gives the coupled switches time to land.
    pump (100);
    EXPECT_EQ (value ("eqOn"), 1.0);
    EXPECT_EQ (value ("mid2On"), 1.0);
    EXPECT_NEAR (instance->parameter ("mid2Gain")->GetNormalizedValue(), normalisedAt (pressAt), tolerance);

    ASSERT_TRUE (xdotool (moveTo ((pressAt + releaseAt) / 2) + moveTo (releaseAt) + juce::StringArray { "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([this] { return hostSaw (AutomationEvent::Kind::release, "mid2Gain"); }))
        << "the release never reached the host";
    EXPECT_NEAR (instance->parameter ("mid2Gain")->GetNormalizedValue(), normalisedAt (releaseAt), tolerance);

    // The coupling switches each come as a complete gesture inside the slider's own.
    EXPECT_THAT (gesturesIn (instance->automationEvents()),
                 ::testing::ElementsAre ("touch mid2Gain", "touch eqOn", "release eqOn", "touch mid2On",
                                         "release mid2On", "release mid2Gain"));
    pump (300); // the display redraws on its own timer
    screenshot ("real-window-after-bar-drag.png");
}

TEST_F (RealWindow, TypingIntoTheHighCutBoxReadsKiloHertzAndIgnoresWhatIsNoNumber)
{
    // A knob's value box sits under the knob; one click opens it with its text selected.
    const auto knob = laidOut (design::lowPassSlider);
    // Ten pixels above the knob rectangle's bottom, inside its value box.
    const auto box = onScreen ({ float (knob.getCentreX()), float (knob.getBottom()) - 10.0f });
    // Keys sent before the box's editor holds the focus would go astray, so each step waits.
    const auto editing = [] { return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr; };
    const auto typeIntoBox = [&] (const juce::StringArray& keys) {
        // Each step runs only if the one before succeeded: click, wait for the text editor to take
        // focus, type, press Return, wait for it to lose focus.
        return xdotool (moveTo (box) + juce::StringArray { "click", "1" }) && pumpUntil (editing) && xdotool (keys)
            && xdotool ({ "key", "Return" }) && pumpUntil ([&] { return ! editing(); });
    };

    ASSERT_TRUE (typeIntoBox ({ "type", "5 kHz" }));
    ASSERT_TRUE (pumpUntil ([this] { return hostSaw (AutomationEvent::Kind::release, "lowPass"); }))
        << "the typed value never reached the host";
    // "5 kHz" has to be read as 5000 Hz, and entering it switches the filter section and the high
    // cut on.
    EXPECT_EQ (value ("lowPass"), 5000.0);
    EXPECT_EQ (value ("filtersOn"), 1.0);
    EXPECT_EQ (value ("lowPassOn"), 1.0);

    // Cleared so the check at the end sees only events from the invalid entries.
    instance->clearAutomationEvents();
    ASSERT_TRUE (typeIntoBox ({ "type", "abc" }));
    // The click selects the box's text, so BackSpace leaves it empty before Return commits it.
    ASSERT_TRUE (typeIntoBox ({ "key", "BackSpace" }));
    pump (300);
    EXPECT_EQ (value ("lowPass"), 5000.0);
    EXPECT_TRUE (instance->automationEvents().empty()) << "text that is no number reached the host";
}
