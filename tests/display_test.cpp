// The response display at the editor's design size, 1224 x 242: mappings, the grid, the curves and
// the band points, checked at chosen pixels of a software rendering over an opaque backdrop.
#include <gtest/gtest.h>

#include "DisplayProbe.h"
#include "plugin/EditorLook.h"
#include "plugin/EditorTables.h"
#include "plugin/SectionDesigns.h"

using namespace display_test;
namespace palette = quorvane::palette;
using Probe = QirelEQDisplayProbe;

namespace
{

// The nine frequencies that get a vertical grid line; the column tests expect exactly one drawn
// column for each entry, in this order from left to right.
constexpr std::array<float, 9> gridFrequencies { 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
// The row on which a spectrum at or below its floor draws its edge. Vertical grid lines stop on
// the row above it, and label text is searched for in the ten rows from 220 to 229 just above it.
constexpr int plotBottom = 231;
constexpr int clearColumn = 40; // left of every grid line and point

/** Moves the response curve up to about +15 dB, out of the way of the decibel lines. */
const std::vector<std::pair<std::string, float>> raisedResponse {
    { "eqOn", 1 }, { "lowOn", 1 }, { "highOn", 1 }, { "lowFreq", 2000 }, { "highFreq", 2000 }, { "lowGain", 15 }, { "highGain", 15 }
};

/** Moves it down to about -15 dB, so that its fill leaves the decibel lines uncovered. */
const std::vector<std::pair<std::string, float>> loweredResponse {
    { "eqOn", 1 }, { "lowOn", 1 }, { "highOn", 1 }, { "lowFreq", 2000 }, { "highFreq", 2000 }, { "lowGain", -15 }, { "highGain", -15 }
};

// Two colours count as equal when channelDistance between them is at most tolerance; the default
// of 2 allows for rounding in blended pixels.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return channelDistance (actual, expected) <= tolerance;
}

// Formats a colour for failure messages, with its alpha included.
std::string describe (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

/** Where a drawn curve's bright core lies in a column: the mean pixel centre of the rows whose
    green channel exceeds the threshold. A curve along a pixel boundary y lights rows y - 1 and y
    alike, which gives y. */
float coreCentre (const juce::Image& image, int x, int fromRow, int toRow, int threshold)
{
    float sum = 0.0f;
    int count = 0;
    for (int y = fromRow; y <= toRow; ++y)
        if (image.getPixelAt (x, y).getGreen() > threshold)
        {
            // Adding 0.5 turns row y into its pixel centre. Lit rows 230 and 231 give 230.5 and
            // 231.5, whose mean of 231 is the boundary between them.
            sum += static_cast<float> (y) + 0.5f;
            ++count;
        }
    // With no row over the threshold the result is -1, which is outside every plot row, so a check
    // against an expected row fails rather than matching zero.
    return count > 0 ? sum / static_cast<float> (count) : -1.0f;
}

/** The first row from the top where a curve drawn over the reference image adds more than half of
    its brightest addition in that column: the row just above a curve that runs along a pixel boundary. */
int firstBrightRow (const juce::Image& image, const juce::Image& reference, int x, int fromRow, int toRow)
{
    // A rise is negative where the curve darkens the reference, so only positive rises can pass
    // the half-of-largest test below.
    const auto rise = [&] (int y) { return image.getPixelAt (x, y).getGreen() - reference.getPixelAt (x, y).getGreen(); };
    // largest starts at 0. A column the curve leaves unchanged or only darkens therefore returns
    // -1, because no rise can then exceed half of a largest of 0.
    int largest = 0;
    for (int y = fromRow; y <= toRow; ++y)
        largest = std::max (largest, rise (y));
    // The second pass needs the column's largest rise from the first pass, so the two loops cannot
    // be merged.
    for (int y = fromRow; y <= toRow; ++y)
        if (2 * rise (y) > largest)
            return y;
    return -1;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Compares every pixel over a's size with b's pixel at the same place and stops at the first
    // difference; the tests use it to show that a change left a rendering untouched.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The pixel column of a frequency's grid line: xForFrequency rounded to the nearest column, which
// matches the columns the grid tests find drawn.
int gridColumn (const QirelEQDisplay& d, float hertz) { return juce::roundToInt (d.xForFrequency (hertz)); }

// Floors each coordinate, so a point on a pixel boundary, such as y 121.0 for 0 dB, maps to the
// pixel below that boundary, row 121.
juce::Point<int> pixelAt (juce::Point<float> p) { return { static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)) }; }

} // namespace

//==============================================================================
TEST (ResponseDisplay, ForwardMappingsAtDesignSize)
{
    DisplayFixture f;
    // 0, 10 and 20 Hz share x 13, and 22 kHz and 90 kHz share 1211, so frequencies are clamped to
    // that span. The 682.22 for 1 kHz fits a logarithmic scale between those ends: ln 50 / ln 1100
    // ≈ 0.559 of the 1198 pixels, plus 13.
    const std::pair<float, float> frequencies[] = { { 0, 13 }, { 10, 13 }, { 20, 13 }, { 1000, 682.22f }, { 22000, 1211 }, { 90000, 1211 } };
    for (const auto& [hertz, x] : frequencies)
        EXPECT_NEAR (f.display.xForFrequency (hertz), x, 0.01f) << hertz << " Hz";

    // Levels clamp to row 10 at +18 dB and above and to row 232 at -18 dB and below, with 0 dB at
    // 121. That is 222 pixels over 36 dB, about 6.17 per dB, so +12 dB lands 74 pixels above 121,
    // at row 47.
    const std::pair<float, float> levels[] = { { 40, 10 }, { 18, 10 }, { 12, 47 }, { 0, 121 }, { -18, 232 }, { -60, 232 } };
    for (const auto& [dB, y] : levels)
        EXPECT_NEAR (f.display.yForDecibels (dB), y, 0.001f) << dB << " dB";
}

TEST (ResponseDisplay, BandPointsFollowTheirParametersAndClampTheBand)
{
    DisplayFixture f;
    f.set ({ { "mid1Freq", 1000 }, { "mid1Gain", 12 }, { "lowGain", -3 }, { "highGain", 6 } });

    // Band 2 follows mid1 here, so its 1000 Hz and +12 dB must give the same (682.22, 47) as the
    // mappings above.
    EXPECT_NEAR (f.display.bandPoint (2).x, 682.22f, 0.01f);
    EXPECT_NEAR (f.display.bandPoint (2).y, 47.0f, 0.001f);
    // Indices below 0 give band 0's point and indices above 5 give band 5's, however far out of
    // range they are. Points 0 and 5 differ because lowGain -3 and highGain 6 put them on
    // different rows.
    EXPECT_EQ (f.display.bandPoint (-4), f.display.bandPoint (0));
    EXPECT_EQ (f.display.bandPoint (6), f.display.bandPoint (5));
    EXPECT_EQ (f.display.bandPoint (99), f.display.bandPoint (5));
    EXPECT_NE (f.display.bandPoint (0), f.display.bandPoint (5));
}

TEST (ResponseDisplay, QIdsOnlyForThePeakingBands)
{
    DisplayFixture f;
    // Only bands 1 to 4 name a Q parameter. Bands 0 and 5 return nullptr, which EXPECT_STREQ
    // matches only against nullptr.
    const char* expected[] = { nullptr, "lowMidQ", "mid1Q", "mid2Q", "highMidQ", nullptr };
    for (int band = 0; band < 6; ++band)
        EXPECT_STREQ (f.display.qId (band), expected[band]) << band;
}

TEST (ResponseDisplay, Texts)
{
    // Grid labels switch to a k suffix from 1000 Hz, and Q badges always show two decimals, whole
    // numbers such as 2 and 12 included.
    EXPECT_EQ (Probe::gridLabel (100), "100");
    EXPECT_EQ (Probe::gridLabel (1000), "1k");
    EXPECT_EQ (Probe::gridLabel (10000), "10k");
    EXPECT_EQ (Probe::qBadgeText (0.9f), "Q 0.90");
    EXPECT_EQ (Probe::qBadgeText (2.0f), "Q 2.00");
    EXPECT_EQ (Probe::qBadgeText (12.0f), "Q 12.00");

    DisplayFixture f;
    EXPECT_EQ (f.display.getTooltip(),
               "Low/high cut plus six-band EQ. Drag a numbered point for frequency and gain. Ctrl-drag for Q.");
}

//==============================================================================
TEST (ResponseDisplay, NineGridColumnsWithTheKilohertzOneStronger)
{
    DisplayFixture f;
    const auto image = f.render();
    const int row = 20; // above the curve, the points and the labels
    // The clear column's pixel on this row is backdrop with nothing drawn on it, so any column
    // that differs from it counts as drawn.
    const auto under = image.getPixelAt (clearColumn, row);

    std::vector<int> expectedColumns;
    for (const auto hertz : gridFrequencies)
        expectedColumns.push_back (gridColumn (f.display, hertz));

    std::vector<int> drawnColumns;
    // The scan skips two columns at each edge. The drawn columns must equal the nine expected ones
    // exactly, so each line is one pixel wide and nothing else touches this row.
    for (int x = 2; x < designWidth - 2; ++x)
        if (image.getPixelAt (x, row) != under)
            drawnColumns.push_back (x);
    EXPECT_EQ (drawnColumns, expectedColumns);

    for (const auto hertz : gridFrequencies)
    {
        // Each line's pixel should be the backdrop overlaid with the line colour at one of two
        // alphas; 1 kHz takes the larger, which makes it the stronger line.
        const auto expected = under.overlaidWith (palette::atAlpha (palette::line, hertz == 1000.0f ? 0x61 : 0x2e));
        const auto actual = image.getPixelAt (gridColumn (f.display, hertz), row);
        EXPECT_TRUE (near (actual, expected)) << hertz << " Hz: " << describe (actual) << " expected " << describe (expected);
    }
}

TEST (ResponseDisplay, GridLinesSpanThePlotArea)
{
    DisplayFixture f;
    f.set (raisedResponse);
    Probe::spectrum (f.display).fill (-51.0f); // away from the top and bottom rows
    const auto image = f.render();

    // The 1 kHz line: rows 11 to B - 1, against the column beside it.
    const auto column = gridColumn (f.display, 1000);
    // A line pixel is found by comparing it with the column to its left, so the backdrop's own
    // shading cancels out. The checks pin the line to rows 11 to 230 and no further.
    const auto drawn = [&] (int y) { return image.getPixelAt (column, y) != image.getPixelAt (column - 1, y); };
    EXPECT_FALSE (drawn (10));
    EXPECT_TRUE (drawn (11));
    EXPECT_TRUE (drawn (plotBottom - 1));
    EXPECT_FALSE (drawn (plotBottom));

    // The +12 dB line: columns 14 to R - 1 = 1209, against the row above it.
    const auto row = juce::roundToInt (f.display.yForDecibels (12));
    ASSERT_EQ (row, 47);
    // The horizontal line is compared with the row above and needs a gap of more than 3, since
    // neighbouring backdrop rows may differ slightly without any line.
    const auto drawnAt = [&] (int x) { return channelDistance (image.getPixelAt (x, row), image.getPixelAt (x, row - 1)) > 3; };
    EXPECT_FALSE (drawnAt (13));
    EXPECT_TRUE (drawnAt (14));
    EXPECT_TRUE (drawnAt (1209));
    EXPECT_FALSE (drawnAt (1210));
}

TEST (ResponseDisplay, FiveDecibelLinesWithoutLabelsAndTheZeroLineStronger)
{
    DisplayFixture f;
    f.set (loweredResponse);
    const auto image = f.render();

    // Maps each expected line row to its alpha; the 0 dB row 121 takes the larger alpha.
    const std::map<int, int> expectedRows { { 47, 0x2e }, { 84, 0x2e }, { 121, 0x61 }, { 158, 0x2e }, { 195, 0x2e } };
    for (const auto& [row, alpha] : expectedRows)
    {
        // Integer division recovers each line's level: row 47 gives 74 / 37 * 6 = 12 dB, and row
        // 195 gives -74 / 37 * 6 = -12 dB. Every row is a whole number of 37-pixel steps from 121,
        // so nothing is lost.
        const auto dB = (121 - row) / 37 * 6;
        EXPECT_EQ (juce::roundToInt (f.display.yForDecibels (static_cast<float> (dB))), row);
    }

    // Above the lowered curve's glow, only the lines change a column.
    for (int y = 12; y < 205; ++y)
    {
        const auto step = channelDistance (image.getPixelAt (clearColumn, y), image.getPixelAt (clearColumn, y - 1));
        const auto isLine = expectedRows.count (y) > 0;
        // A line row must equal the row above it overlaid with the line colour. Every other row,
        // except the one just below a line, may differ from its neighbour above by at most 2.
        if (isLine)
        {
            const auto expected = image.getPixelAt (clearColumn, y - 1).overlaidWith (palette::atAlpha (palette::line, expectedRows.at (y)));
            EXPECT_TRUE (near (image.getPixelAt (clearColumn, y), expected, 3)) << "row " << y;
        }
        else if (! expectedRows.count (y - 1))
        {
            EXPECT_LE (step, 2) << "row " << y;
        }
    }

    // The 0 dB line must step more than 8 beyond the steps of the lines at rows 84 and 158.
    const auto strength = [&] (int y) { return channelDistance (image.getPixelAt (clearColumn, y), image.getPixelAt (clearColumn, y - 1)); };
    EXPECT_GT (strength (121), strength (84) + 8);
    EXPECT_GT (strength (121), strength (158) + 8);
}

TEST (ResponseDisplay, GridLabelsOnlyAtHundredOneKAndTenK)
{
    DisplayFixture f;
    const auto image = f.render();

    for (const auto hertz : gridFrequencies)
    {
        // Each label is searched for in a 25-column window centred on its frequency, over rows 220
        // to 229. The window skips the grid line's own column and the outermost columns, and
        // largest is the biggest gap from the clear column on the same row.
        const auto x = f.display.xForFrequency (hertz);
        int largest = 0;
        for (int y = plotBottom - 11; y < plotBottom - 1; ++y)
            for (auto px = static_cast<int> (x) - 12; px <= static_cast<int> (x) + 12; ++px)
                if (px > 0 && px < designWidth - 1 && px != gridColumn (f.display, hertz))
                    largest = std::max (largest, channelDistance (image.getPixelAt (px, y), image.getPixelAt (clearColumn, y)));

        // Only 100, 1k and 10k must show text; every other window, except 20 kHz, must stay within
        // 2 of the backdrop.
        const auto labelled = hertz == 100.0f || hertz == 1000.0f || hertz == 10000.0f;
        if (labelled)
        {
            EXPECT_GT (largest, 40) << hertz << " Hz";
        }
        else if (hertz < 20000.0f) // the 20 kHz box reaches the frame's edge
        {
            EXPECT_LE (largest, 2) << hertz << " Hz";
        }
    }
}

//==============================================================================
TEST (ResponseDisplay, SpectrumLevelsMapOntoThePlotArea)
{
    struct Case { float level; int row; };
    // Levels at -90 and below rest on the floor row 231, and levels at -12 and above reach row 11.
    // -51 lies halfway from -90 to -12 and lands halfway from 231 to 11, at row 121.
    const Case cases[] = { { -100, 231 }, { -90, 231 }, { -51, 121 }, { -12, 11 }, { 0, 11 } };

    DisplayFixture f;
    f.set (raisedResponse);
    // The reference picture is rendered with the spectrum as the display starts it, and it serves
    // both the identical-image check and the brightness rises.
    const auto atFloor = f.render();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        Probe::spectrum (f.display).fill (c.level);
        const auto image = f.render();
        if (c.row == 231)
        {
            // At the floor the spectrum changes nothing in the reference, and its edge along the
            // 231 boundary lights rows 230 and 231 alike.
            EXPECT_TRUE (sameImages (image, atFloor));
            EXPECT_NEAR (coreCentre (image, clearColumn, 224, 236, 60), 231.0f, 0.01f);
        }
        else
        {
            // Above the floor the edge lies on the boundary at c.row. The first row brightened by
            // more than half the column's largest rise is therefore c.row - 1, searched within 8
            // rows on either side.
            EXPECT_EQ (firstBrightRow (image, atFloor, clearColumn, c.row - 8, c.row + 8), c.row - 1);
        }
    }

    // The levels between follow the curve: a step in the spectrum shows where the points are.
    auto& levels = Probe::spectrum (f.display);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = i < 128 ? -90.0f : -12.0f;
    const auto step = f.render();
    EXPECT_NEAR (coreCentre (step, clearColumn, 200, 236, 60), 231.0f, 0.01f);
    EXPECT_EQ (firstBrightRow (step, atFloor, 1180, 4, 20), 10);
}

TEST (ResponseDisplay, SilentSpectrumHasNoFill)
{
    DisplayFixture f;
    const auto before = f.render();
    // -60 dB is 30 dB above the -90 floor, about 85 pixels up at 220 pixels per 78 dB. Its edge
    // near row 146 leaves row 200 inside the fill.
    Probe::spectrum (f.display).fill (-60.0f);
    const auto lifted = f.render();
    // The fill under a lifted spectrum tints the plot; at the floor nothing is tinted.
    EXPECT_GT (lifted.getPixelAt (clearColumn, 200).getGreen(), before.getPixelAt (clearColumn, 200).getGreen());
    // Two columns of the starting picture match at row 200, so the starting spectrum tints nothing
    // there.
    EXPECT_EQ (before.getPixelAt (clearColumn, 200), before.getPixelAt (clearColumn + 60, 200));
}

//==============================================================================
TEST (ResponseDisplay, BypassDrawsTheFlatZeroLine)
{
    DisplayFixture f;
    // Every setting here would bend the curve, with cuts at 300 Hz and 3 kHz and bands at ±12 dB,
    // so only bypass can account for a flat line.
    f.set ({ { "eqOn", 1 }, { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "highPass", 300 },
             { "lowPass", 3000 }, { "lowOn", 1 }, { "lowGain", 12 }, { "mid1On", 1 }, { "mid1Gain", -12 }, { "bypass", 1 } });
    const auto image = f.render();

    for (const auto hertz : { 30.0f, 150.0f, 1200.0f, 6000.0f, 18000.0f })
    {
        // Probing three columns right of each frequency keeps clear of the grid lines. Threshold
        // 150 picks only the curve's bright core, which must centre on the 0 dB boundary at 121.
        const auto x = juce::roundToInt (f.display.xForFrequency (hertz)) + 3;
        EXPECT_NEAR (coreCentre (image, x, 12, 225, 150), 121.0f, 0.01f) << hertz << " Hz";
    }
}

TEST (ResponseDisplay, SwitchesDecideWhichSectionsShapeTheCurve)
{
    struct Case { const char* name; std::vector<std::pair<std::string, float>> settings; bool shaped; };
    const std::vector<std::pair<std::string, float>> cut { { "highPassOn", 1 }, { "highPass", 400 } };
    const std::vector<std::pair<std::string, float>> band { { "lowOn", 1 }, { "lowGain", 12 }, { "lowFreq", 400 } };
    // Appends b's settings to a copy of a, so each case extends a base set without changing it.
    const auto with = [] (auto a, std::vector<std::pair<std::string, float>> b) { a.insert (a.end(), b.begin(), b.end()); return a; };

    // A cut needs filtersOn, and a band needs eqOn together with its own switch; with either
    // missing, column 40 must show the flat curve.
    const Case cases[] = {
        { "low cut, filters off", cut, false },
        { "low cut, filters on", with (cut, { { "filtersOn", 1 } }), true },
        { "low shelf, eq off", band, false },
        { "low shelf, eq on", with (band, { { "eqOn", 1 } }), true },
        { "eq on, band off", with (band, { { "eqOn", 1 }, { "lowOn", 0 } }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh fixture, so switches from earlier cases do not carry over.
        DisplayFixture f;
        f.set (c.settings);
        const auto image = f.render();
        const auto centre = coreCentre (image, clearColumn, 12, 236, 150);
        if (c.shaped)
        {
            // Shaped means the core has moved more than 20 pixels from 121, about 3.2 dB at 6.17
            // pixels per dB.
            EXPECT_GT (std::abs (centre - 121.0f), 20.0f);
        }
        else
        {
            EXPECT_NEAR (centre, 121.0f, 0.01f);
        }
    }
}

TEST (ResponseDisplay, DeepCutRunsAlongTheBottomEdgeAndNotBelow)
{
    DisplayFixture f;
    f.set ({ { "filtersOn", 1 }, { "lowPassOn", 1 }, { "lowPass", 2000 } });
    const auto image = f.render();
    const auto x = gridColumn (f.display, 16000);

    // A core centred on 232 lights rows 231 and 232. From row 236 down, the column must equal the
    // clear column, so neither the curve nor its glow reaches below the plot.
    EXPECT_NEAR (coreCentre (image, x, 200, 239, 150), 232.0f, 0.01f);
    for (int y = 236; y < designHeight; ++y)
        EXPECT_EQ (image.getPixelAt (x, y), image.getPixelAt (clearColumn, y)) << "row " << y;
}

TEST (ResponseDisplay, SampleRateRuleForTheCurve)
{
    struct Case { double hostRate; double designRate; float highCutDesignedAt; };
    // A host rate of 0 or below 44100 gives a design rate of 44100, while 48000 is kept. At either
    // rate the high cut's corner is 0.45 of the design rate: 19845 = 0.45 × 44100 and 21600 = 0.45
    // × 48000.
    const Case cases[] = { { 0, 44100, 19845 }, { 32000, 44100, 19845 }, { 44100, 44100, 19845 }, { 48000, 48000, 21600 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        DisplayFixture f;
        f.processor.setRateAndBufferSizeDetails (c.hostRate, 512);
        const auto response = Probe::responseSections (f.display);
        EXPECT_EQ (response.sampleRate, c.designRate);

        // The coefficients are compared exactly, so the display must build its high cut with this
        // same low-pass design and these two numbers.
        const auto expected = juce::dsp::IIR::Coefficients<float>::makeLowPass (c.designRate, c.highCutDesignedAt);
        const auto& actual = *response.sections[Probe::Sections::highCut];
        ASSERT_EQ (actual.coefficients.size(), expected->coefficients.size());
        for (int i = 0; i < actual.coefficients.size(); ++i)
            EXPECT_EQ (actual.coefficients[i], expected->coefficients[i]) << i;
    }
}

TEST (ResponseDisplay, SectionsComeFromTheSharedDesigns)
{
    DisplayFixture f;
    f.set ({ { "mid2Freq", 2500 }, { "mid2Gain", -7.5f }, { "mid2Q", 3.3f }, { "highFreq", 21000 }, { "highGain", 4 } });
    f.processor.setRateAndBufferSizeDetails (44100, 512);
    const auto response = Probe::responseSections (f.display);

    const auto mid2 = quorvane::makeSectionCoefficients (quorvane::SectionDesign::peak, 44100, 2500, 3.3f, quorvane::decibelsToGain (-7.5f));
    const auto high = quorvane::makeSectionCoefficients (quorvane::SectionDesign::highShelf, 44100, 21000, 0, quorvane::decibelsToGain (4));
    // firstBand + 3 is the mid2 section and firstBand + 5 the high band; both must match the
    // shared designs bit for bit, including the shelf built with Q 0.
    EXPECT_EQ (response.sections[Probe::Sections::firstBand + 3]->coefficients, mid2->coefficients);
    EXPECT_EQ (response.sections[Probe::Sections::firstBand + 5]->coefficients, high->coefficients);
}

//==============================================================================
TEST (ResponseDisplay, BandPointsDiscsRingsAndDragBrightening)
{
    // brightening is how much a disc is lightened: more while it is dragged, and none for a band
    // that is off, which draws no disc and ignores dragging.
    struct Case { const char* name; bool on; bool dragged; float brightening; };
    const Case cases[] = {
        { "on", true, false, 0.15f },
        { "on, dragged", true, true, 0.55f },
        { "off", false, false, 0.0f },
        { "off, dragged", false, true, 0.0f },
    };

    for (int band = 0; band < 6; ++band)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", band " + std::to_string (band));
            // Each case starts from the defaults, which put every point at 0 dB, and changes only
            // the band's own switch.
            DisplayFixture f;
            f.set (quorvane::editor::bandOnIds[static_cast<size_t> (band)], c.on ? 1.0f : 0.0f);
            const auto undragged = f.render();
            // The undragged picture is rendered first so that an off band's dragged picture can be
            // compared with it.
            Probe::setDraggedBand (f.display, c.dragged ? band : -1);
            const auto image = f.render();
            Probe::setDraggedBand (f.display, -1); // no press began a gesture for the display to end

            const auto colour = palette::bandColours[static_cast<size_t> (band)];
            const auto p = f.display.bandPoint (band);
            // At 0 dB the point sits on a pixel boundary: the row 3 below lies inside the ring and
            // below the label, the row 5 below on an off point's ring.
            ASSERT_EQ (p.y, 121.0f);
            const auto inside = image.getPixelAt (pixelAt (p).x, 124);
            const auto onRing = image.getPixelAt (pixelAt (p).x, 126);

            if (c.on)
            {
                EXPECT_TRUE (near (inside, palette::brightened (colour, c.brightening))) << describe (inside);
            }
            else
            {
                EXPECT_TRUE (near (inside, palette::background)) << describe (inside);
                // An off band shows only its ring, which is the backdrop overlaid with the band
                // colour at a fixed alpha, checked within 3.
                const auto ring = palette::background.overlaidWith (palette::atAlpha (colour, 0xc7));
                EXPECT_TRUE (near (onRing, ring, 3)) << describe (onRing) << " expected about " << describe (ring);
                EXPECT_TRUE (sameImages (image, undragged));
            }
        }
}

TEST (ResponseDisplay, QBadgesOnlyOnThePeakingBandsDimmedWhenOff)
{
    DisplayFixture f;
    // Bands 1 and 3 are switched on and bands 2 and 4 left off, so both badge looks appear among
    // the four peaking bands.
    f.set ({ { "lowMidOn", 1 }, { "mid2On", 1 } });
    const auto image = f.render();

    for (int band = 0; band < 6; ++band)
    {
        SCOPED_TRACE (band);
        const auto p = pixelAt (f.display.bandPoint (band));
        // The badge corner is sampled 21 pixels left of and 13 below the point; the same row at
        // the clear column shows what lies under the badge.
        const auto badgeCorner = image.getPixelAt (p.x - 21, p.y + 13);
        const auto plain = image.getPixelAt (clearColumn, p.y + 13);
        const auto hasBadge = band >= 1 && band <= 4;

        if (! hasBadge)
        {
            EXPECT_EQ (badgeCorner, plain);
            continue;
        }

        EXPECT_TRUE (near (badgeCorner, plain.overlaidWith (palette::atAlpha (palette::background, 0xdb)))) << describe (badgeCorner);

        int brightestText = 0;
        // The text is sought in a 29 × 11 box under the point, and the brightest green found there
        // stands for the text colour.
        for (int y = p.y + 12; y < p.y + 23; ++y)
            for (int x = p.x - 14; x <= p.x + 14; ++x)
                brightestText = std::max (brightestText, static_cast<int> (image.getPixelAt (x, y).getGreen()));

        const auto colour = palette::bandColours[static_cast<size_t> (band)];
        const auto on = band == 1 || band == 3;
        // Bands that are on draw their text in the brightened band colour, and bands that are off
        // use the colour at reduced alpha. The tolerance of 40 allows for anti-aliased glyphs, and
        // an off band must stay more than 15 darker than the on colour.
        const auto fullText = on ? palette::brightened (colour, 0.2f) : palette::atAlpha (colour, 0xd1);
        const auto expected = badgeCorner.overlaidWith (fullText).getGreen();
        EXPECT_NEAR (brightestText, expected, 40) << "text green " << brightestText;
        if (! on)
        {
            EXPECT_LT (brightestText, palette::brightened (colour, 0.2f).getGreen() - 15);
        }
    }
}

TEST (ResponseDisplay, TinyAndEmptyDisplaysPaintWithoutFailing)
{
    // Sizes run from zero up to 40 × 30, and each one must paint the curve, the spectrum fill and
    // several active sections.
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 5, 5 }, { 20, 14 }, { 26, 20 }, { 28, 22 }, { 40, 30 } };
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE (std::to_string (w) + " x " + std::to_string (h));
        DisplayFixture f (w, h);
        f.set ({ { "eqOn", 1 }, { "lowOn", 1 }, { "mid1On", 1 }, { "filtersOn", 1 }, { "lowPassOn", 1 } });
        Probe::spectrum (f.display).fill (-40.0f);
        const auto image = f.render();
        // Even a zero-width display renders into an image one pixel wide.
        EXPECT_EQ (image.getWidth(), std::max (1, w));
    }

    DisplayFixture empty (0, 0);
    // Over a white backdrop, the 0 × 0 display must leave its one pixel white.
    const auto image = empty.render (juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white); // nothing visible
}

//==============================================================================
TEST (ResponseDisplay, AnalyserEnabledExactlyWhileADisplayExists)
{
    QirelEQAudioProcessor processor;
    // The flag follows the display's lifetime: off before construction, on inside the scope and
    // off again after destruction. The spectrum starts with every bin at -100.
    EXPECT_FALSE (processor.analyserEnabled.load());
    {
        QirelEQDisplay display (processor);
        EXPECT_TRUE (processor.analyserEnabled.load());
        EXPECT_TRUE (std::all_of (Probe::spectrum (display).begin(), Probe::spectrum (display).end(), [] (float v) { return v == -100.0f; }));
    }
    EXPECT_FALSE (processor.analyserEnabled.load());
}

TEST (ResponseDisplay, ItsOwnTimerRefreshesTheSpectrum)
{
    DisplayFixture f;
    // Silence in the ring lifts the spectrum from -100 towards -88; a loaded machine may take a while.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    // Runs the message loop 20 ms at a time until bin 100 rises above -99 or 2 seconds pass; the
    // check after the loop fails if the display's timer never refreshed it.
    while (Probe::spectrum (f.display)[100] <= -99.0f && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GT (Probe::spectrum (f.display)[100], -99.0f);
}

TEST (ResponseDisplayPictures, WritesPngs)
{
    DisplayFixture f;
    writePng (f.render(), "display-default.png");

    f.set ({ { "eqOn", 1 }, { "lowOn", 1 }, { "mid1On", 1 }, { "highMidOn", 1 }, { "filtersOn", 1 }, { "lowPassOn", 1 },
             { "lowPass", 6000 }, { "lowGain", 6 }, { "mid1Gain", -15 }, { "mid1Q", 6 }, { "highMidGain", 4 } });
    auto& levels = Probe::spectrum (f.display);
    // The spectrum is a sine over the bins that slopes down by 0.1 dB per bin: bin 0 sits at -70,
    // and bin 31 is near -70 + 18 - 3.1 = -55.1.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = -70.0f + 18.0f * std::sin (static_cast<float> (i) * 0.05f) - 0.1f * static_cast<float> (i);
    writePng (f.render(), "display-deep-cut.png");
}
