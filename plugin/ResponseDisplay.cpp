/*
 * Draws the equaliser display and turns mouse drags into parameter changes. A 33 ms timer
 * refreshes the analyser spectrum, either by transforming the processor's sample ring or, while
 * DSP telemetry is active, by decaying it, and then repaints. Each paint draws the frame, grid,
 * spectrum, the response curve and the band points, back to front. The curve is designed from the
 * current raw parameter values and from the switches that are in effect. Coordinate helpers map
 * frequency logarithmically across 20 Hz to 22 kHz and gain linearly across ±18 dB, and their
 * inverses drive the drags. A press near a point begins change gestures, which endDrag ends on
 * release and again when the display is destroyed.
 */
#include "plugin/ResponseDisplay.h"

#include "plugin/EditorLook.h"
#include "plugin/EditorTables.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SectionDesigns.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace palette = quorvane::palette;
namespace tables = quorvane::editor;

// Every grid frequency gets a line; only 100, 1000 and 10000 Hz also get a label.
constexpr std::array<float, 9> gridFrequencies { 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
constexpr std::array<const char*, tables::numBands> bandLabels { "L", "LM", "M1", "M2", "HM", "H" };
// Only bands 1 to 4 have a Q parameter, matching isBandWithQ; the shelves at both ends have none.
constexpr std::array<const char*, tables::numBands> qIdTable { nullptr, "lowMidQ", "mid1Q", "mid2Q", "highMidQ", nullptr };

// The frequency axis spans 20 Hz to 22 kHz; ln 1100 in single precision.
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 22000.0f;
constexpr float frequencySpan = 1100.0f;
constexpr float logFrequencySpan = 7.0030656f;
// The decibel axis spans -18 to +18 dB.
constexpr float decibelRange = 18.0f;

// Inset of the frequency and decibel axes from the component's edges; the plot area sits one
// pixel further in.
constexpr float axisInsetX = 13.0f, axisInsetY = 10.0f;
constexpr float plotLeft = 14.0f, plotTop = 11.0f;

// Points sampled along the response curve, evenly spaced in log frequency.
constexpr int numResponsePoints = 220;
// Keeps a zero or near-zero magnitude finite; yForDecibels then clamps it to the bottom of the
// axis.
constexpr float responseFloorDb = -36.0f;
// A spectrum level of -90 dB sits on the plot bottom and -12 dB on the plot top.
constexpr float spectrumFloorDb = -90.0f, spectrumCeilingDb = -12.0f;

constexpr float hitRadius = 20.0f;
// Normalised Q change per pixel of vertical drag, so 200 px sweeps the whole range normally and
// 2000 px in fine mode.
constexpr float qDragSensitivity = 0.005f, qDragFineSensitivity = 0.0005f;

// Raw modifier bits: on Linux the framework's commandModifier is the Control bit, but Command
// must stay a key of its own here.
constexpr int controlFlag = 2, altFlag = 4, commandFlag = 8;

// The analyser's constants.
constexpr float silentLevelDb = -100.0f;
constexpr float levelOffsetDb = 12.0f;
// A band with no measurable power is shown at -88 dB.
constexpr float noPowerLevelDb = silentLevelDb + levelOffsetDb;
// Below 44.1 kHz, or with no rate yet, bins are mapped as if at 44.1 kHz.
constexpr float lowestAnalysisRate = 44100.0f;
// Bin 0 is never read, either as a centre or as a tap.
constexpr int lowestCentreBin = 1, highestCentreBin = 1022, highestTapBin = 1023;
constexpr float halfWidthFactor = 0.035f;
// The averaging half-width is 3.5 % of the bin position, kept between 1 and 10 bins.
constexpr int narrowestHalfWidth = 1, widestHalfWidth = 10;
constexpr float magnitudeScale = 0.00048828125f;
// Keeps the weighted average from dividing by zero.
constexpr float weightSumFloor = 0.0001f;
// Levels rise quickly and fall slowly, so peaks are caught but the trace settles.
constexpr float riseCoefficient = 0.3f, fallCoefficient = 0.07f;
constexpr float decayCoefficient = 0.2f, decaySnapDb = -99.9f;

bool isBandWithQ (int band) noexcept { return band >= 1 && band <= 4; }
// Any band index outside the table is pulled to the nearest end, so lookups never leave the
// tables.
int clampBand (int band) noexcept { return juce::jlimit (0, tables::numBands - 1, band); }

/** 0 at 20 Hz (and below), 1 at 22 kHz (and above), logarithmic between. */
float frequencyPosition (float hertz) noexcept
{
    // Anything below 20 Hz, including zero and negative values, sits at the left end.
    if (hertz < lowestFrequency)
        return 0.0f;
    // E.g. 1 kHz gives ln(50) / 7.003 ≈ 0.559.
    return std::log (std::min (hertz, highestFrequency) / lowestFrequency) / logFrequencySpan;
}

/** The frequency of point i of n evenly spaced on the frequency axis. */
float axisFrequency (int i, int numPoints) noexcept
{
    // Point 0 is 20 Hz and point numPoints-1 is 20 × 1100 = 22 kHz.
    return lowestFrequency * std::pow (frequencySpan, static_cast<float> (i) / static_cast<float> (numPoints - 1));
}

juce::Path closedUnder (const juce::Path& curve, float right, float bottom)
{
    // Extends the curve down to the bottom right and back along the bottom to the plot's left
    // edge, making a fillable area.
    auto area = curve;
    area.lineTo (right, bottom);
    area.lineTo (plotLeft, bottom);
    area.closeSubPath();
    return area;
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box)
{
    g.drawText (text, box, juce::Justification::centred, true);
}

} // namespace

//==============================================================================
QirelEQDisplay::QirelEQDisplay (QirelEQAudioProcessor& p) : processor (p)
{
    // Tells the processor the analyser is wanted; the destructor clears it again.
    processor.analyserEnabled.exchange (true);
    setTooltip ("Low/high cut plus six-band EQ. Drag a numbered point for frequency and gain. Ctrl-drag for Q.");
    // The spectrum starts fully silent, so the first frames rise from the floor.
    spectrumDb.fill (silentLevelDb);
    // About 30 updates a second.
    startTimer (33);
}

QirelEQDisplay::~QirelEQDisplay()
{
    processor.analyserEnabled.exchange (false);
    // A window closed in the middle of a drag must not leave the host holding the parameters.
    endDrag();
}

void QirelEQDisplay::timerCallback()
{
    // The spectrum is updated before the repaint so the frame shows the newest levels.
    updateSpectrum();
    repaint();
}

//==============================================================================
float QirelEQDisplay::xForFrequency (float hertz) const
{
    const auto width = static_cast<float> (getWidth());
    // The axis is inset 13 px on each side, e.g. at width 800, 1 kHz lands at 13 + 774 × 0.559 ≈
    // 445.
    return axisInsetX + std::max (0.0f, width - 2.0f * axisInsetX) * frequencyPosition (hertz);
}

float QirelEQDisplay::yForDecibels (float decibels) const
{
    const auto height = static_cast<float> (getHeight());
    const auto span = std::max (0.0f, height - 2.0f * axisInsetY);
    // The value is clamped to ±18 dB first, e.g. at height 400 the span is 380, so 0 dB lands at
    // 10 + 0.5 × 380 = 200 and +18 dB at 10.
    return axisInsetY + (decibelRange - juce::jlimit (-decibelRange, decibelRange, decibels)) / (2.0f * decibelRange) * span;
}

float QirelEQDisplay::frequencyForX (float x) const
{
    const auto u = (x - axisInsetX) / std::max (static_cast<float> (getWidth()) - 2.0f * axisInsetX, 0.0f);
    // Inverse of xForFrequency: left of the axis gives 20 Hz and past its right end gives 22 kHz.
    return u < 0.0f ? lowestFrequency : lowestFrequency * std::pow (frequencySpan, std::min (1.0f, u));
}

float QirelEQDisplay::decibelsForY (float y) const
{
    const auto t = (y - axisInsetY) / std::max (static_cast<float> (getHeight()) - 2.0f * axisInsetY, 0.0f);
    // Inverse of yForDecibels: above the axis gives +18 dB and below it gives -18 dB.
    return t < 0.0f ? decibelRange : decibelRange - 2.0f * decibelRange * std::min (1.0f, t);
}

float QirelEQDisplay::plotBottom() const
{
    // The plot area is one pixel inside the axes on each side, so its bottom is height - 11.
    return plotTop + std::max (0.0f, static_cast<float> (getHeight()) - 2.0f * plotTop);
}

float QirelEQDisplay::plotRight() const
{
    return plotLeft + std::max (0.0f, static_cast<float> (getWidth()) - 2.0f * plotLeft);
}

juce::Point<float> QirelEQDisplay::bandPoint (int band) const
{
    const auto b = static_cast<size_t> (clampBand (band));
    // A point sits where its band's current frequency and gain are, with the gain clamped to the
    // axis.
    return { xForFrequency (rawValue (tables::frequencyIds[b])), yForDecibels (rawValue (tables::gainIds[b])) };
}

const char* QirelEQDisplay::qId (int band) const
{
    return qIdTable[static_cast<size_t> (clampBand (band))];
}

float QirelEQDisplay::rawValue (const char* parameterId) const
{
    // The id must name a parameter of the processor's layout.
    return processor.parameters.getRawParameterValue (parameterId)->load();
}

bool QirelEQDisplay::isOn (const char* parameterId) const
{
    // A switch counts as on when its raw value is at least 0.5.
    return rawValue (parameterId) >= 0.5f;
}

//==============================================================================
void QirelEQDisplay::paint (juce::Graphics& g)
{
    drawFrame (g);
    drawGrid (g);
    drawSpectrum (g);
    drawResponse (g);
    drawBandPoints (g);
}

void QirelEQDisplay::drawFrame (juce::Graphics& g) const
{
    // Inset by a pixel so the 1 px outline is not clipped at the component's edges.
    const juce::Rectangle<float> frame { 1.0f, 1.0f, std::max (0.0f, static_cast<float> (getWidth()) - 2.0f),
                                         std::max (0.0f, static_cast<float> (getHeight()) - 2.0f) };
    g.setGradientFill (juce::ColourGradient (palette::atAlpha (palette::panelLight, 0x9e), frame.getX(), frame.getY(),
                                             palette::background, frame.getX(), frame.getBottom(), false));
    g.fillRoundedRectangle (frame, 3.0f);
    g.setColour (palette::atAlpha (palette::line, 0x61));
    g.drawRoundedRectangle (frame, 3.0f, 1.0f);
}

void QirelEQDisplay::drawGrid (juce::Graphics& g) const
{
    const auto bottom = plotBottom();
    const auto right = plotRight();

    g.setFont (juce::FontOptions (8.0f));
    for (const auto f : gridFrequencies)
    {
        const auto x = xForFrequency (f);
        const auto isKilohertz = f == 1000.0f;
        g.setColour (palette::atAlpha (palette::line, isKilohertz ? 0x61 : 0x2e));
        if (bottom > plotTop)
            g.drawVerticalLine (juce::roundToInt (x), plotTop, bottom);

        if (f == 100.0f || f == 1000.0f || f == 10000.0f)
        {
            g.setColour (palette::atAlpha (palette::muted, 0xcc));
            drawCentredText (g, gridLabel (f), { x - 12.0f, bottom - 11.0f, 24.0f, 10.0f });
        }
    }

    // Gain lines every 6 dB from -12 to +12, with 0 dB drawn brighter.
    for (const auto dB : { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f })
    {
        g.setColour (palette::atAlpha (palette::line, dB == 0.0f ? 0x61 : 0x2e));
        if (right > plotLeft)
            g.drawHorizontalLine (juce::roundToInt (yForDecibels (dB)), plotLeft, right);
    }
}

juce::String QirelEQDisplay::gridLabel (float hertz)
{
    const auto f = static_cast<double> (hertz);
    // Values below 1000 are printed as they are; larger ones are divided by 1000 and get a "k"
    // suffix, e.g. 10000 becomes 10 with "k" appended.
    return f < 1000.0 ? juce::String (f) : juce::String (f / 1000.0) + "k";
}

juce::String QirelEQDisplay::qBadgeText (float q)
{
    // Two decimals, e.g. 0.9 shows as "Q 0.90".
    return "Q " + juce::String (q, 2);
}

void QirelEQDisplay::drawSpectrum (juce::Graphics& g) const
{
    const auto bottom = plotBottom();
    const auto right = plotRight();

    std::array<juce::Point<float>, numSpectrumBands> points;
    for (int i = 0; i < numSpectrumBands; ++i)
    {
        const auto level = juce::jlimit (spectrumFloorDb, spectrumCeilingDb, spectrumDb[static_cast<size_t> (i)]);
        // E.g. a level of -51 dB is (−51 + 90) / 78 = 0.5, so it lands halfway up the plot.
        points[static_cast<size_t> (i)] = { xForFrequency (axisFrequency (i, numSpectrumBands)),
                                            bottom - (level - spectrumFloorDb) / (spectrumCeilingDb - spectrumFloorDb) * (bottom - plotTop) };
    }

    // Catmull-Rom through every point, the ends clamped.
    const auto at = [&points] (int i) { return points[static_cast<size_t> (juce::jlimit (0, numSpectrumBands - 1, i))]; };
    juce::Path curve;
    // Reserves the path space up front, so building the curve does not keep reallocating.
    curve.preallocateSpace (3 + 7 * numSpectrumBands);
    curve.startNewSubPath (at (0));
    // The control points lie a sixth of the neighbours' difference from each end, and the clamped
    // at() repeats the end points for i-1 at the start and i+2 at the end.
    for (int i = 0; i < numSpectrumBands - 1; ++i)
        curve.cubicTo (at (i) + (at (i + 1) - at (i - 1)) / 6.0f,
                       at (i + 1) - (at (i + 2) - at (i)) / 6.0f,
                       at (i + 1));

    g.setGradientFill (juce::ColourGradient (palette::atAlpha (palette::cyan, 0x33), plotLeft, plotTop,
                                             palette::atAlpha (palette::cyan, 0x02), plotLeft, bottom, false));
    g.fillPath (closedUnder (curve, right, bottom));

    // A wide, faint stroke under a thin, brighter one gives the trace a glow.
    const juce::PathStrokeType glow { 5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    const juce::PathStrokeType core { 1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    g.setColour (palette::atAlpha (palette::cyan, 0x17));
    g.strokePath (curve, glow);
    g.setColour (palette::atAlpha (palette::cyan, 0x94));
    g.strokePath (curve, core);
}

double QirelEQDisplay::responseSampleRate() const
{
    // getSampleRate is 0 before the processor is prepared; the floor keeps the designs valid then.
    return std::max (processor.getSampleRate(), 44100.0);
}

QirelEQDisplay::ResponseSections QirelEQDisplay::designResponseSections() const
{
    using quorvane::SectionDesign;
    ResponseSections response;
    response.sampleRate = responseSampleRate();

    const auto design = [&] (SectionDesign kind, const char* frequencyId, float q, const char* gainId)
    {
        // A design without a gain id gets unity gain.
        const auto gain = gainId != nullptr ? quorvane::decibelsToGain (rawValue (gainId)) : 1.0f;
        return quorvane::makeSectionCoefficients (kind, response.sampleRate, rawValue (frequencyId), q, gain);
    };

    // The cut designs have their own fixed Q and no gain.
    response.sections[ResponseSections::lowCut] = design (SectionDesign::highPass, "highPass", 0.0f, nullptr);
    response.sections[ResponseSections::highCut] = design (SectionDesign::lowPass, "lowPass", 0.0f, nullptr);

    for (int band = 0; band < tables::numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);
        // Band 0 is the low shelf, the last band is the high shelf, and every band between is a
        // peak.
        const auto kind = band == 0 ? SectionDesign::lowShelf
                                    : band == tables::numBands - 1 ? SectionDesign::highShelf : SectionDesign::peak;
        // Shelves take the fixed shelf Q, since they have no Q parameter.
        const auto q = isBandWithQ (band) ? rawValue (qId (band)) : quorvane::shelfQ;
        response.sections[ResponseSections::firstBand + b] = design (kind, tables::frequencyIds[b], q, tables::gainIds[b]);
    }

    // The switches are read once a paint: the curve is drawn from one consistent set of them.
    const auto bypassed = isOn ("bypass");
    // Bypass takes the cuts and bands out of the curve whatever their own switches say.
    const auto filtersIn = isOn ("filtersOn") && ! bypassed;
    const auto eqIn = isOn ("eqOn") && ! bypassed;
    response.shapesCurve[ResponseSections::lowCut] = filtersIn && isOn ("highPassOn");
    response.shapesCurve[ResponseSections::highCut] = filtersIn && isOn ("lowPassOn");
    for (size_t band = 0; band < tables::bandOnIds.size(); ++band)
        response.shapesCurve[ResponseSections::firstBand + band] = eqIn && isOn (tables::bandOnIds[band]);

    return response;
}

float QirelEQDisplay::ResponseSections::decibelsAt (float hertz) const
{
    // The magnitudes of the sections in effect multiply, e.g. 2.0 and 0.5 give 1.0, which is 0 dB.
    // With nothing in effect the curve is flat at 0 dB.
    double magnitude = 1.0;
    for (size_t section = 0; section < sections.size(); ++section)
        if (shapesCurve[section])
            magnitude *= sections[section]->getMagnitudeForFrequency (hertz, sampleRate);

    const auto m = static_cast<float> (magnitude);
    // Zero, a negative magnitude or anything under -36 dB is drawn at -36 dB.
    return m > 0.0f ? std::max (20.0f * std::log10 (m), responseFloorDb) : responseFloorDb;
}

void QirelEQDisplay::drawResponse (juce::Graphics& g) const
{
    const auto bottom = plotBottom();
    // Designed once per paint, then sampled at every point of the curve.
    const auto response = designResponseSections();

    juce::Path curve;
    curve.preallocateSpace (3 * numResponsePoints);
    for (int i = 0; i < numResponsePoints; ++i)
    {
        const auto f = axisFrequency (i, numResponsePoints);
        const juce::Point<float> point { xForFrequency (f), yForDecibels (response.decibelsAt (f)) };
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    // The fill fades from the 0 dB line down to the plot bottom.
    g.setGradientFill (juce::ColourGradient (palette::atAlpha (palette::cyan, 0x29), plotLeft, yForDecibels (0.0f),
                                             palette::atAlpha (palette::cyan, 0x03), plotLeft, bottom, false));
    g.fillPath (closedUnder (curve, plotRight(), bottom));

    g.setColour (palette::atAlpha (palette::cyan, 0x21));
    g.strokePath (curve, { 7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt });
    g.setColour (palette::brightened (palette::cyan, 0.3f));
    g.strokePath (curve, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt });
}

void QirelEQDisplay::drawBandPoints (juce::Graphics& g) const
{
    const juce::FontOptions labelFont { 7.5f, juce::Font::bold };
    const juce::FontOptions badgeFont { 7.0f, juce::Font::bold };

    for (int band = 0; band < tables::numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);
        const auto p = bandPoint (band);
        const auto on = isOn (tables::bandOnIds[b]);
        const auto colour = palette::bandColours[b];

        // A dark disc under every point keeps it readable over the curves.
        g.setColour (palette::background);
        g.fillEllipse (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f);

        juce::Colour labelColour;
        if (on)
        {
            // The band being dragged is brightened much more than the other bands that are on.
            g.setColour (palette::brightened (colour, band == draggedBand ? 0.55f : 0.15f));
            g.fillEllipse (p.x - 6.0f, p.y - 6.0f, 12.0f, 12.0f);
            labelColour = palette::background;
        }
        else
        {
            g.setColour (palette::atAlpha (colour, 0xc7));
            g.drawEllipse (p.x - 5.5f, p.y - 5.5f, 11.0f, 11.0f, 1.3f);
            labelColour = palette::atAlpha (colour, 0xeb);
        }

        g.setColour (labelColour);
        g.setFont (labelFont);
        drawCentredText (g, bandLabels[b], { p.x - 7.0f, p.y - 6.0f, 14.0f, 12.0f });

        // Only the four bands with a Q show a badge under their point.
        if (isBandWithQ (band))
        {
            const juce::Rectangle<float> badge { p.x - 24.0f, p.y + 10.5f, 48.0f, 13.0f };
            g.setColour (palette::atAlpha (palette::background, 0xdb));
            g.fillRoundedRectangle (badge, 2.0f);
            g.setColour (on ? palette::brightened (colour, 0.2f) : palette::atAlpha (colour, 0xd1));
            g.setFont (badgeFont);
            drawCentredText (g, qBadgeText (rawValue (qId (band))), badge);
        }
    }
}

//==============================================================================
void QirelEQDisplay::updateSpectrum()
{
    // While the DSP module supplies telemetry, the local analyser is not run, and the trace falls
    // toward silence instead.
    if (processor.dspTelemetryActive.load())
    {
        decaySpectrum();
        return;
    }

    transformRing();

    // The levels go from raw bin powers to a smoothing across bands and then to a smoothing over
    // time.
    const auto sampleRate = static_cast<float> (std::max (processor.getSampleRate(), static_cast<double> (lowestAnalysisRate)));
    SpectrumLevels raw, smoothed;
    measureBandLevels (fftData.data(), sampleRate, raw);
    smoothAcrossBands (raw, smoothed);
    followLevels (smoothed);
}

void QirelEQDisplay::decaySpectrum() noexcept
{
    for (auto& level : spectrumDb)
    {
        // Each tick closes 20 % of the gap to -100 dB, e.g. -40 becomes -52, and the level snaps
        // to -100 once it is below -99.9.
        level += (silentLevelDb - level) * decayCoefficient;
        if (level < decaySnapDb)
            level = silentLevelDb;
    }
}

void QirelEQDisplay::transformRing() noexcept
{
    // The write position holds the oldest sample, so the frame starts there.
    const auto start = processor.analyserWritePosition.load (std::memory_order_relaxed);
    for (size_t n = 0; n < static_cast<size_t> (fftSize); ++n)
        fftData[n] = processor.analyserFifo[(start + n) % static_cast<size_t> (fftSize)].load (std::memory_order_relaxed);
    // JUCE's frequency-only transform works in place on a buffer twice the FFT size, so everything
    // past the frame is zeroed.
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);

    window.multiplyWithWindowingTable (fftData.data(), static_cast<size_t> (fftSize));
    // Afterwards the first half of fftData holds the magnitude of each bin.
    fft.performFrequencyOnlyForwardTransform (fftData.data());
}

void QirelEQDisplay::measureBandLevels (const float* binMagnitudes, float sampleRate, SpectrumLevels& levels) noexcept
{
    for (int i = 0; i < numSpectrumBands; ++i)
    {
        // The bin for a band is its axis frequency scaled by FFT size over sample rate; a centre
        // near bin 200 averages ±7 bins, while one near bin 10 gets the minimum of ±1.
        const auto bin = axisFrequency (i, numSpectrumBands) * static_cast<float> (fftSize) / sampleRate;
        const auto centre = juce::jlimit (lowestCentreBin, highestCentreBin, juce::roundToInt (bin));
        const auto halfWidth = juce::jlimit (narrowestHalfWidth, widestHalfWidth, juce::roundToInt (bin * halfWidthFactor));

        float power = 0.0f, weights = 0.0f;
        for (int k = -halfWidth; k <= halfWidth; ++k)
        {
            const auto tap = juce::jlimit (lowestCentreBin, highestTapBin, centre + k);
            const auto distance = static_cast<float> (std::abs (k)) / static_cast<float> (halfWidth + 1);
            // A raised-cosine weight: 1 at the centre, falling toward 0 at halfWidth + 1; with
            // halfWidth 1 the two side taps weigh 0.5 each.
            const auto weight = 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * distance);
            const auto magnitude = binMagnitudes[tap] * magnitudeScale;
            power += magnitude * magnitude * weight;
            weights += weight;
        }

        // A weighted mean power turned into dB, floored at -100 before the 12 dB offset, so the
        // result is never below -88.
        power /= std::max (weights, weightSumFloor);
        levels[static_cast<size_t> (i)] = power > 0.0f
                                              ? std::max (20.0f * std::log10 (std::sqrt (power)), silentLevelDb) + levelOffsetDb
                                              : noPowerLevelDb;
    }
}

void QirelEQDisplay::smoothAcrossBands (const SpectrumLevels& raw, SpectrumLevels& smoothed) noexcept
{
    smoothed = raw;
    // A 1-4-6-4-1 kernel divided by 16; the two bands at each end keep their raw level.
    for (size_t j = 2; j < raw.size() - 2; ++j)
        smoothed[j] = (raw[j - 2] + 4.0f * raw[j - 1] + 6.0f * raw[j] + 4.0f * raw[j + 1] + raw[j + 2]) * 0.0625f;
}

void QirelEQDisplay::followLevels (const SpectrumLevels& target) noexcept
{
    for (size_t j = 0; j < spectrumDb.size(); ++j)
    {
        // A frame with NaN or overflowing samples would otherwise leave NaN in the level for good.
        if (! std::isfinite (target[j]))
            continue;

        auto& level = spectrumDb[j];
        // E.g. a level of -60 with a target of -40 rises to -54; with a target of -80 it falls to
        // -61.4.
        level += (target[j] - level) * (target[j] > level ? riseCoefficient : fallCoefficient);
    }
}

//==============================================================================
juce::RangedAudioParameter& QirelEQDisplay::parameter (const char* parameterId) const
{
    // The id must name a parameter of the processor's layout.
    return *processor.parameters.getParameter (parameterId);
}

void QirelEQDisplay::setParameter (const char* parameterId, float value) const
{
    auto& p = parameter (parameterId);
    // Takes a value in the parameter's own units; convertTo0to1 maps it onto the normalised range,
    // clamping values that lie outside it.
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

int QirelEQDisplay::bandAt (juce::Point<float> position) const
{
    // Only points strictly closer than 20 px count, and on a tie the lower band wins; -1 means no
    // point was hit.
    auto nearest = -1;
    auto best = hitRadius;
    for (int band = 0; band < tables::numBands; ++band)
    {
        const auto distance = bandPoint (band).getDistanceFrom (position);
        if (distance < best)
        {
            nearest = band;
            best = distance;
        }
    }
    return nearest;
}

void QirelEQDisplay::mouseDown (const juce::MouseEvent& e)
{
    draggedBand = bandAt (e.position);
    if (draggedBand < 0)
        return;

    const auto b = static_cast<size_t> (draggedBand);
    const auto flags = e.mods.getRawFlags();

    // Pressing a point switches both the EQ and that band on, even when Alt then resets it.
    setParameter ("eqOn", 1.0f);
    setParameter (tables::bandOnIds[b], 1.0f);

    // Alt resets the band's gain, frequency and Q (if it has one) to their defaults without
    // starting a drag, so draggedBand is cleared.
    if ((flags & altFlag) != 0)
    {
        for (const auto* id : { tables::gainIds[b], tables::frequencyIds[b], qId (draggedBand) })
            if (id != nullptr)
                parameter (id).setValueNotifyingHost (parameter (id).getDefaultValue());
        draggedBand = -1;
        return;
    }

    dragStart = e.position;
    // Ctrl adjusts Q only on bands that have one; Ctrl on a shelf falls through to the frequency
    // and gain drag.
    draggingQ = isBandWithQ (draggedBand) && (flags & controlFlag) != 0;

    if (draggingQ)
    {
        auto& q = parameter (qId (draggedBand));
        // The drag is measured in normalised units from this starting value.
        dragStartQ = q.getValue();
        // Each gesture begun here is ended in endDrag, which checks draggingQ to end the same set.
        q.beginChangeGesture();
    }
    else
    {
        parameter (tables::gainIds[b]).beginChangeGesture();
        parameter (tables::frequencyIds[b]).beginChangeGesture();
    }
}

void QirelEQDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedBand < 0)
        return;

    const auto b = static_cast<size_t> (draggedBand);

    if (draggingQ)
    {
        const auto sensitivity = (e.mods.getRawFlags() & commandFlag) != 0 ? qDragFineSensitivity : qDragSensitivity;
        // Moving up raises Q, e.g. 100 px up at normal sensitivity adds 0.5, and the result is
        // clamped to 0..1.
        const auto v = dragStartQ - (e.position.y - dragStart.y) * sensitivity;
        parameter (qId (draggedBand)).setValueNotifyingHost (v < 0.0f ? 0.0f : std::min (1.0f, v));
        return;
    }

    // Gain follows y and frequency follows x; each is clamped to its own parameter range when
    // normalised.
    setParameter (tables::gainIds[b], decibelsForY (e.position.y));
    setParameter (tables::frequencyIds[b], frequencyForX (e.position.x));
}

void QirelEQDisplay::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void QirelEQDisplay::endDrag()
{
    // Returns early when no drag is under way, so the destructor's call after a normal mouse-up
    // does nothing.
    if (draggedBand < 0)
        return;

    const auto b = static_cast<size_t> (draggedBand);
    if (draggingQ)
    {
        parameter (qId (draggedBand)).endChangeGesture();
    }
    else
    {
        parameter (tables::gainIds[b]).endChangeGesture();
        parameter (tables::frequencyIds[b]).endChangeGesture();
    }

    // Cleared so the next press starts from a clean state and the point stops drawing as dragged.
    draggedBand = -1;
    draggingQ = false;
}
