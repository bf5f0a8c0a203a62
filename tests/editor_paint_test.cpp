/*
 * Paints the plugin editor's window, or single meters, into images and reads back pixels to check
 * meters, lit panels, scaling and the cached background. `EditorHarness` makes a processor and
 * opens its editor. The probe reaches into the editor to advance its timer (`tick`), read meter
 * levels and band sliders, and paint without the cache. Levels are written straight into the
 * processor's level slots and reach the editor only on a tick. Most positions are design
 * coordinates at the default 1600 x 760 size.
 */
#include "EditorProbe.h"

#include <cmath>
#include <limits>
#include <optional>

using Probe = QirelEQEditorProbe;
using namespace qirel_editor_test;
namespace palette = quorvane::palette;

namespace
{
/** The window's own drawing, without its children. */
juce::Image paintWindow (QirelEQAudioProcessorEditor& editor)
{
    // Only `paint` is called, so child components are left out. The image starts cleared to
    // transparent.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    // Compares raw rows with memcmp, each width × pixelStride bytes long, so equality is exact to
    // the byte.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

/** How many of a meter's 24 segments show their full colour, sampled at each segment's centre. */
int litSegments (const juce::Image& image, juce::Rectangle<float> meter, juce::Colour ordinary = palette::cyan)
{
    // For a meter 240 pixels high each segment is 10 pixels, and segment 0, the top, is sampled at
    // y = 10 + 5 = 15.
    const auto s = meter.getHeight() / 24.0f;
    std::vector<int> litIndices;
    for (int i = 0; i < 24; ++i)
    {
        // The top two segments have one fixed colour and the next four another; the remaining 18
        // use the meter's ordinary colour.
        const auto colour = i < 2 ? juce::Colour (0xffe05952) : i < 6 ? juce::Colour (0xffe8b157) : ordinary;
        const auto pixel = image.getPixelAt (juce::roundToInt (meter.getCentreX()),
                                             (int) std::floor (meter.getY() + (float) i * s + s / 2.0f));
        // Exact equality: a dark or partly blended cell never counts as lit.
        if (pixel == colour)
            litIndices.push_back (i);
    }
    const auto lit = (int) litIndices.size();
    // With n segments lit, every lit index must be at least 24 - n, which holds only if the lit
    // ones are exactly the bottom n.
    for (auto i : litIndices)
        EXPECT_GE (i, 24 - lit) << "segments light from the bottom";
    return lit;
}

/** One colour drawn over another by the renderer itself. */
juce::Colour blended (juce::Colour under, juce::Colour over)
{
    // The renderer's own blend matches the drawn meter's rounding exactly, so results can be
    // compared with EXPECT_EQ and no tolerance.
    juce::Image pixel (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (pixel);
    g.fillAll (under);
    g.fillAll (over);
    return pixel.getPixelAt (0, 0);
}

/** A pixel whose green clearly exceeds its red: cyan-lit rather than grey. */
bool looksCyan (juce::Colour c, int margin = 35) { return (int) c.getGreen() - (int) c.getRed() > margin; }

// The input-left meter's area in design coordinates at the default window size.
const juce::Rectangle<float> inputLeftMeter { 48, 426, 27, 236 };

struct PaintTest : ::testing::Test
{
    // Members initialise in declaration order: the harness first, then the processor reference,
    // then the editor, opened from the harness.
    EditorHarness harness;
    QirelEQAudioProcessor& processor = *harness.processor;
    QirelEQAudioProcessorEditor& editor = harness.openEditor();

    // Writes every slot of both level arrays; the editor picks the values up on its next tick.
    void setLevels (float inputDb, float outputDb)
    {
        for (auto& l : processor.inputLevelDb)
            l = inputDb;
        for (auto& l : processor.outputLevelDb)
            l = outputDb;
    }
};
} // namespace

//==============================================================================
TEST (EditorMeter, LightsTheSegmentsOfItsLevel)
{
    struct MeterCase { float db; int lit; };
    // These cases fit 2.5 dB per segment above -60 dB: -30 lights (60 - 30) / 2.5 = 12 and -2.5
    // lights 23.
    const MeterCase cases[] { { -100.0f, 0 }, { -60.0f, 0 }, { -30.0f, 12 }, { -2.5f, 23 }, { 0.0f, 24 }, { 6.0f, 24 } };

    const juce::Rectangle<float> meter { 10, 10, 27, 240 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        juce::Image image (juce::Image::ARGB, 60, 270, true);
        juce::Graphics g (image);
        QirelEQAudioProcessorEditor::drawMeter (g, meter, c.db, palette::bandColours[3]);

        EXPECT_EQ (litSegments (image, meter, palette::bandColours[3]), c.lit);
        // Dark cells stay visible at 0x1c over the meter's background.
        const auto topCell = image.getPixelAt (23, 15);
        if (c.lit < 24)
        {
            EXPECT_EQ (topCell, blended (palette::background, juce::Colour (0xffe05952).withAlpha ((juce::uint8) 0x1c)));
        }
        // The gaps between segments show the meter's background.
        EXPECT_EQ (image.getPixelAt (23, 20), palette::background);
    }
}

TEST_F (PaintTest, MetersFallOnePointTwoDecibelsATickAfterADrop)
{
    // One tick at 0 dB fills the meter before the drop.
    setLevels (0.0f, 0.0f);
    Probe::tick (editor);
    EXPECT_EQ (litSegments (paintWindow (editor), inputLeftMeter), 24);

    setLevels (-100.0f, -100.0f);
    struct FallCase { int ticks; int lit; };
    const FallCase cases[] { { 1, 24 }, { 2, 23 }, { 48, 1 }, { 49, 0 } };
    int ticked = 0;
    for (const auto& c : cases)
    {
        // Ticks only the difference from the previous case, so the counts accumulate: after 49
        // ticks the level is 49 × -1.2 = -58.8 dB.
        Probe::tick (editor, c.ticks - ticked);
        ticked = c.ticks;
        EXPECT_EQ (litSegments (paintWindow (editor), inputLeftMeter), c.lit) << "tick " << c.ticks;
    }
    EXPECT_NEAR (Probe::meterLevels (editor)[0], -58.8f, 1.0e-3f);

    // Tick 83 reaches -99.6 dB, still above the floor; the 84th would pass -100, and every level
    // is then exactly -100.
    Probe::tick (editor, 83 - ticked);
    EXPECT_GT (Probe::meterLevels (editor)[0], -100.0f);
    Probe::tick (editor);
    for (auto level : Probe::meterLevels (editor))
        EXPECT_EQ (level, -100.0f);
}

TEST_F (PaintTest, MetersFallAgainAfterAnInfinitePeakFromTheDspModule)
{
    // Infinite peaks must be replaced by finite levels on the tick, or the fall that follows could
    // never reach the floor.
    processor.setAaxDspTelemetry (std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    Probe::tick (editor);
    for (auto level : Probe::meterLevels (editor))
        EXPECT_TRUE (std::isfinite (level));

    // From the largest finite peak (about 771 dB) down to silence at 1.2 dB a tick.
    processor.setAaxDspTelemetry (0.0f, 0.0f);
    // 800 ticks at 1.2 dB is 960 dB of fall, more than the about 871 dB from 771 down to -100.
    Probe::tick (editor, 800);
    for (auto level : Probe::meterLevels (editor))
        EXPECT_EQ (level, -100.0f);
}

TEST_F (PaintTest, ARiseShowsInFullOnTheNextTick)
{
    setLevels (-100.0f, -100.0f);
    Probe::tick (editor, 5);
    // The rise is checked after several silent ticks: -30 dB lights 12 segments and -2.5 dB lights
    // 23, with no climb.
    setLevels (-30.0f, -2.5f);
    Probe::tick (editor);
    const auto image = paintWindow (editor);
    EXPECT_EQ (litSegments (image, inputLeftMeter), 12);
    // x 48 and 85 are the input meters and 1468 and 1505 the output meters, left then right.
    EXPECT_EQ (litSegments (image, { 85, 426, 27, 236 }), 12);
    EXPECT_EQ (litSegments (image, { 1468, 426, 27, 236 }), 23);
    EXPECT_EQ (litSegments (image, { 1505, 426, 27, 236 }), 23);
}

TEST_F (PaintTest, TheMetersFollowTheirOwnSlots)
{
    processor.inputLevelDb[0] = 0.0f;
    processor.inputLevelDb[1] = -30.0f;
    processor.outputLevelDb[0] = -100.0f;
    processor.outputLevelDb[1] = -2.5f;
    Probe::tick (editor);

    // The levels are ordered input left, input right, output left, output right.
    EXPECT_EQ (Probe::meterLevels (editor), (std::array<float, 4> { 0.0f, -30.0f, -100.0f, -2.5f }));
}

TEST (EditorMeter, OneInputChannelShowsOneMonoMeterEachSide)
{
    // Both harnesses are built side by side so the same levels can be painted in mono and stereo.
    EditorHarness mono (1), stereo (2);
    auto& monoEditor = mono.openEditor();
    auto& stereoEditor = stereo.openEditor();
    ASSERT_EQ (mono.processor->getTotalNumInputChannels(), 1);

    for (auto* harness : { &mono, &stereo })
    {
        harness->processor->inputLevelDb[0] = 0.0f;
        harness->processor->inputLevelDb[1] = 0.0f;
        harness->processor->outputLevelDb[0] = 0.0f;
        // The output-right slot is silent, so a full mono output meter proves it shows the
        // output-left level.
        harness->processor->outputLevelDb[1] = -100.0f;
        Probe::tick (*harness->editor);
    }

    const auto monoImage = paintWindow (monoEditor);
    const auto stereoImage = paintWindow (stereoEditor);
    // The mono meter is wider (29 against 27) and sits between the two stereo positions.
    EXPECT_EQ (litSegments (monoImage, { 66, 426, 29, 236 }), 24);
    EXPECT_EQ (litSegments (monoImage, { 1486, 426, 29, 236 }), 24) << "the output-left level";
    EXPECT_EQ (litSegments (stereoImage, { 1468, 426, 27, 236 }), 24);
    EXPECT_EQ (litSegments (stereoImage, { 1505, 426, 27, 236 }), 0);

    // "MONO" is centred under the one meter, where the stereo captions leave a gap.
    const auto hasCaptionInk = [] (const juce::Image& image, int x0, int x1)
    {
        // Ink means a pixel brighter than 0.35 in the caption rows 668 to 677.
        for (int x = x0; x <= x1; ++x)
            for (int y = 668; y < 678; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                    return true;
        return false;
    };
    EXPECT_TRUE (hasCaptionInk (monoImage, 76, 86));
    EXPECT_FALSE (hasCaptionInk (stereoImage, 76, 86));
    EXPECT_TRUE (hasCaptionInk (stereoImage, 58, 65));
    EXPECT_TRUE (hasCaptionInk (stereoImage, 95, 102));
}

//==============================================================================
TEST_F (PaintTest, PanelsAndBoxesLightWithTheirSwitches)
{
    // Each lambda samples one pixel inside a feature: a panel's rule, a section outline, or the
    // place of a band's accent bar.
    const auto responseRule = [] (const juce::Image& i) { return i.getPixelAt (700, 130); };
    const auto eqFiltersRule = [] (const juce::Image& i) { return i.getPixelAt (700, 445); };
    const auto inputRule = [] (const juce::Image& i) { return i.getPixelAt (90, 130); };
    const auto lowCutOutline = [] (const juce::Image& i) { return i.getPixelAt (178, 600); };
    const auto lowBar = [] (const juce::Image& i) { return i.getPixelAt (408, 533); };
    const auto lowCutBarPlace = [] (const juce::Image& i) { return i.getPixelAt (252, 533); };

    struct LitCase { const char* name; std::vector<const char*> on; bool response, eqFilters, lowCut, low; };
    // EQ IN lights the response and EQ/filters rules, and FILTERS IN lights only the latter. The
    // low-cut and LOW switches light their own section. The input rule is lit in every case.
    const LitCase cases[] {
        { "all off", {}, false, false, false, false },
        { "EQ IN", { "eqOn" }, true, true, false, false },
        { "FILTERS IN only", { "filtersOn" }, false, true, false, false },
        { "low cut and LOW", { "highPassOn", "lowOn" }, false, false, true, true },
    };
    std::optional<juce::Colour> cutBoxInside;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All four switches are reset first, so no case inherits another's parameters.
        for (const auto* id : { "eqOn", "filtersOn", "highPassOn", "lowOn" })
            setValue (processor, id, 0.0f);
        for (const auto* id : c.on)
            setValue (processor, id, 1.0f);

        const auto image = paintWindow (editor);
        EXPECT_EQ (looksCyan (responseRule (image)), c.response);
        EXPECT_EQ (looksCyan (eqFiltersRule (image)), c.eqFilters);
        EXPECT_TRUE (looksCyan (inputRule (image)));
        // The outline pixel is only half covered, so a smaller green margin of 15 is used.
        EXPECT_EQ (looksCyan (lowCutOutline (image), 15), c.lowCut) << "a half-covered outline pixel";

        const auto bar = lowBar (image);
        const auto barColour = palette::bandColours[0];
        // The bar counts as lit when its green is within 12 of the first band colour's green.
        EXPECT_EQ (std::abs ((int) bar.getGreen() - (int) barColour.getGreen()) < 12, c.low);
        // The cut sections carry no accent bar, lit or not.
        if (! cutBoxInside.has_value())
            cutBoxInside = lowCutBarPlace (image);
        EXPECT_EQ (lowCutBarPlace (image), *cutBoxInside);
    }
}

TEST_F (PaintTest, BandSlidersAreMarkedInactiveFromTheNextTick)
{
    setValue (processor, "mid1On", 1.0f);
    // The parameter change alone does not set the property; it appears only on the next tick.
    EXPECT_FALSE (Probe::bandGain (editor, 2).getProperties().contains ("bandActive"));

    Probe::tick (editor);
    for (int band = 0; band < 6; ++band)
    {
        const bool on = band == 2;
        // Band index 2 is the one "mid1On" lights; every other band is marked false, not left
        // without the property.
        EXPECT_EQ ((bool) Probe::bandGain (editor, band).getProperties()["bandActive"], on) << band;
        EXPECT_EQ ((bool) Probe::bandFreq (editor, band).getProperties()["bandActive"], on) << band;
        // Inactive sliders keep full opacity; the state is carried only by the property.
        EXPECT_EQ (Probe::bandGain (editor, band).getAlpha(), 1.0f);
    }
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ ((bool) Probe::bandQ (editor, q).getProperties()["bandActive"], q == 1) << q;
}

TEST_F (PaintTest, TheSmallestWindowDrawsAtHalfScaleWithFourPixelScanLines)
{
    for (const auto& [w, h] : { std::pair { 800, 380 }, std::pair { 1600, 760 } })
    {
        SCOPED_TRACE (w);
        editor.setSize (w, h);
        const auto image = paintWindow (editor);
        // 800 x 380 gives scale 0.5 and 1600 x 760 gives 1.0, so design positions are found by
        // multiplying and truncating.
        const auto scale = (float) w / 1600.0f;

        // Scan lines every 4 pixels, in the margin left of the INPUT panel.
        const auto level = [&image] (int y)
        {
            const auto c = image.getPixelAt (3, y);
            return (int) c.getRed() + (int) c.getGreen() + (int) c.getBlue();
        };
        for (int y = 0; y + 4 < 300; y += 4)
            for (int k = 1; k < 4; ++k)
                EXPECT_GT (level (y), level (y + k) + 2) << y;

        // The INPUT panel begins at design x 20 and the input meter sits at design (48, 426).
        const auto atDesign = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
        // Design x 24 lies inside the INPUT panel and x 14 outside it, so the two pixels must
        // differ.
        EXPECT_NE (atDesign (24, 300), atDesign (14, 300));
        // Design (61, 430) falls in the top cell of the input meter, which stays dark at -12 dB.
        EXPECT_EQ (atDesign (61, 430), blended (palette::background, juce::Colour (0xffe05952).withAlpha ((juce::uint8) 0x1c)))
            << "the input meter's dark top cell";
    }
}

//==============================================================================
TEST_F (PaintTest, TheCachedBackgroundDrawsExactlyWhatDirectDrawingDoes)
{
    setLevels (-12.0f, -3.0f);
    Probe::tick (editor);

    struct CacheCase { int width, height; const char* switchOn; };
    // Switches are only turned on, never off, so they accumulate. Only the second case has the
    // same size as the one before it, so it alone checks that a switch changes the picture.
    const CacheCase cases[] { { 1600, 760, nullptr }, { 1600, 760, "eqOn" }, { 800, 380, "mid2On" },
                              { 2400, 1140, "highPassOn" }, { 1000, 1000, "filtersOn" } };

    juce::Image previous;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.switchOn != nullptr ? c.switchOn : ""));
        editor.setSize (c.width, c.height);
        // The switch is set with no tick in between, so the next paint must already reflect it.
        if (c.switchOn != nullptr)
            setValue (processor, c.switchOn, 1.0f);

        juce::Image direct (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (direct);
            Probe::paintUncached (editor, g);
        }
        // The first paint after a resize or switch may rebuild the cache; the second reads it
        // back, and both must match direct drawing byte for byte.
        const auto withFreshCache = paintWindow (editor);
        const auto fromCache = paintWindow (editor);

        EXPECT_TRUE (samePixels (withFreshCache, direct));
        EXPECT_TRUE (samePixels (fromCache, direct));
        if (previous.isValid() && previous.getBounds() == direct.getBounds())
        {
            EXPECT_FALSE (samePixels (previous, direct)) << "the switch changed the cached layer";
        }
        previous = direct;
    }
}

TEST_F (PaintTest, AtTwicePixelScaleTheCacheDrawsAtPhysicalResolution)
{
    setValue (processor, "eqOn", 1.0f);
    // Under a 2x transform the cached layer must match direct drawing at physical resolution. It
    // is painted twice, so both the first build and a reuse at that scale are compared.
    const auto paintAtScale = [this] (bool cached)
    {
        juce::Image image (juce::Image::ARGB, 2 * editor.getWidth(), 2 * editor.getHeight(), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        if (cached)
            editor.paint (g);
        else
            Probe::paintUncached (editor, g);
        return image;
    };

    const auto direct = paintAtScale (false);
    EXPECT_TRUE (samePixels (paintAtScale (true), direct));
    EXPECT_TRUE (samePixels (paintAtScale (true), direct));
}

//==============================================================================
namespace
{
/** A few seconds of a test signal through the processor, then the timers as a user sees them. */
void playAudio (QirelEQAudioProcessor& processor, QirelEQAudioProcessorEditor& editor)
{
    // The buffer has as many channels as the wider of input and output, so mono input still fills
    // every channel the processor uses.
    const int channels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (juce::jmax (channels, processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    double phase = 0.0;

    // 60 blocks of 512 samples give 30720 samples: a 220 Hz sine at 48 kHz, a weaker partial at
    // 13.7 times its phase, and noise from a fixed seed so every run is alike.
    for (int block = 0; block < 60; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
            const auto sample = (float) (0.35 * std::sin (phase) + 0.12 * std::sin (phase * 13.7)) + 0.05f * (random.nextFloat() - 0.5f);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, ch == 0 ? sample : 0.6f * sample);
        }
        processor.processBlock (buffer, midi);
        // Every third block updates the spectrum and ticks the meters, 20 times in all.
        if (block % 3 == 2)
        {
            Probe::display (editor).updateSpectrum();
            Probe::tick (editor);
        }
    }
}
} // namespace

TEST (EditorPictures, TheWholeWindowWithAudioPlaying)
{
    for (const int channels : { 2, 1 })
    {
        EditorHarness harness (channels);
        auto& processor = *harness.processor;
        // Parameters are set before the editor opens, so the window is built with them already in
        // place.
        for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
                 { "eqOn", 1 }, { "lowOn", 1 }, { "lowGain", 4.5f }, { "mid1On", 1 }, { "mid1Gain", -6 },
                 { "mid1Freq", 1200 }, { "highMidOn", 1 }, { "highMidGain", 3 }, { "filtersOn", 1 },
                 { "highPassOn", 1 }, { "highPass", 60 } })
            setValue (processor, id, value);

        auto& editor = harness.openEditor();
        playAudio (processor, editor);

        for (const auto& [w, h] : { std::pair { 1600, 760 }, std::pair { 800, 380 } })
        {
            editor.setSize (w, h);
            const auto image = snapshot (editor);
            EXPECT_EQ (image.getWidth(), w);
            writePng (image, "editor_" + juce::String (w) + "x" + juce::String (h) + (channels == 1 ? "_mono" : "_stereo") + ".png");
        }
        // After the audio, the input-left meter must stand above -60 dB, the level at which no
        // segment lights.
        EXPECT_GT (Probe::meterLevels (editor)[0], -60.0f);
    }
}
