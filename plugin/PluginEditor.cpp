/*
 * Builds the plugin window: knobs and switches tied to the processor's parameters through
 * attachments, a display, and meters fed by the processor's level atomics. Positions are given in
 * a fixed design space and scaled to the window on every resize. The background is drawn once into
 * an image and reused until the window size, the pixel scale or any section switch changes. A 33
 * ms timer pulls levels into falling meter values, passes band switch states to the band sliders
 * and repaints. Dragging a section's control switches on both that section and its group switch.
 */
#include "plugin/PluginEditor.h"

namespace
{
namespace palette = quorvane::palette;
namespace editor = quorvane::editor;
namespace design = quorvane::editor::design;

// About 30 updates a second.
constexpr int timerIntervalMs = 33;
// Decibels the displayed meter level may fall per tick, about 36 dB per second at 33 ms.
constexpr float meterFallPerTick = 1.2f;
constexpr int numMeterSegments = 24;

constexpr int numSections = 8;
constexpr std::array<const char*, numSections> sectionNames { "LOW CUT", "LOW", "LOW MID", "MID 1",
                                                              "MID 2", "HIGH MID", "HIGH", "HIGH CUT" };

// Section 0 is cyan; the others take band colour section-1, with the index clamped to the last
// band colour.
juce::Colour sectionColour (int section)
{
    if (section == 0)
        return palette::cyan;
    return palette::bandColours[(size_t) juce::jmin (section - 1, editor::numBands - 1)];
}

// These four are rotary knobs with a value box; every other control becomes a linear bar with no
// text box.
bool isKnob (const juce::String& parameterID)
{
    return parameterID == "inputGain" || parameterID == "outputGain" || parameterID == "highPass"
        || parameterID == "lowPass";
}

// Any id containing "gain" gets dB, including inputGain and outputGain; frequency controls get Hz,
// and Q gets no suffix.
juce::String suffixFor (const juce::String& parameterID, const juce::String& caption)
{
    if (parameterID.containsIgnoreCase ("gain"))
        return " dB";
    if (caption == "FREQ" || parameterID == "highPass" || parameterID == "lowPass")
        return " Hz";
    return {};
}

juce::Rectangle<int> scaled (editor::DesignRect r, float sx, float sy)
{
    return { juce::roundToInt (r.x * sx), juce::roundToInt (r.y * sy), juce::roundToInt (r.w * sx),
             juce::roundToInt (r.h * sy) };
}

juce::Font boldFont (float height, float kerning = 0.0f)
{
    return juce::Font (juce::FontOptions (height, juce::Font::bold)).withExtraKerningFactor (kerning);
}
} // namespace

//==============================================================================
QirelEQAudioProcessorEditor::QirelEQAudioProcessorEditor (QirelEQAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), rememberedSize (p), display (p)
{
    // Set before any child is added, so the children built below inherit this look-and-feel.
    setLookAndFeel (&lookAndFeel);
    setResizable (true, true);
    setResizeLimits (editor::minWidth, editor::minHeight, editor::maxWidth, editor::maxHeight);
    // The ratio matches the design size of 1600 by 760 that the layout scales from.
    getConstrainer()->setFixedAspectRatio (1600.0 / 760.0);
    rememberedSize.restore (*this);

    addAndMakeVisible (display);

    addKnob (inputGainSlider, "inputGain", "GAIN", palette::cyan);
    addKnob (outputGainSlider, "outputGain", "GAIN", palette::cyan);

    addSwitch (phaseButton, "phase", "POLARITY");
    addSwitch (filtersOnButton, "filtersOn", "FILTERS IN");
    addSwitch (eqOnButton, "eqOn", "EQ IN");
    addSwitch (bypassButton, "bypass", "BYPASS");

    resetButton.setButtonText ("RESET");
    resetButton.onClick = [this] { resetEQ(); };
    addAndMakeVisible (resetButton);

    addSwitch (highPassOnButton, "highPassOn", "IN");
    addSwitch (lowPassOnButton, "lowPassOn", "IN");

    addKnob (highPassSlider, "highPass", "FREQ", palette::cyan);
    addKnob (lowPassSlider, "lowPass", "FREQ", palette::bandColours[5]);

    // Starting a drag on a filter knob switches on the group switch and that filter's own switch,
    // so the change can be heard.
    highPassSlider.onDragStart = [this] { switchOn ("filtersOn", "highPassOn"); };
    lowPassSlider.onDragStart = [this] { switchOn ("filtersOn", "lowPassOn"); };

    for (int i = 0; i < editor::numBands; ++i)
    {
        const auto band = (size_t) i;
        addSwitch (bandOnButtons[band], editor::bandOnIds[band], "IN");
        addKnob (bandFreqSliders[band], editor::frequencyIds[band], "FREQ", palette::bandColours[band]);
        addKnob (bandGainSliders[band], editor::gainIds[band], "GAIN", palette::bandColours[band]);

        bandFreqSliders[band].onDragStart = [this, i] { switchOn ("eqOn", editor::bandOnIds[(size_t) i]); };
        bandGainSliders[band].onDragStart = [this, i] { switchOn ("eqOn", editor::bandOnIds[(size_t) i]); };
    }

    for (int q = 0; q < editor::numQBands; ++q)
    {
        // Q slider q belongs to band q+1, the same pairing its colour index and resized use.
        static constexpr std::array<const char*, editor::numQBands> ids { "lowMidOn", "mid1On", "mid2On", "highMidOn" };

        addKnob (bandQSliders[(size_t) q], editor::qIds[(size_t) q], "Q", palette::bandColours[(size_t) q + 1]);
        bandQSliders[(size_t) q].onDragStart = [this, q] { switchOn ("eqOn", ids[(size_t) q]); };
    }

    startTimer (timerIntervalMs);
}

QirelEQAudioProcessorEditor::~QirelEQAudioProcessorEditor()
{
    // Detaches the look-and-feel before the member that holds it is destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void QirelEQAudioProcessorEditor::addKnob (juce::Slider& slider, const char* parameterID, const char* caption,
                                           juce::Colour colour)
{
    const juce::String id (parameterID);

    slider.setComponentID (caption);
    slider.setName (caption);
    slider.setSliderStyle (isKnob (id) ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::LinearBar);
    // Sweeps from 1.25π to 2.75π, a 270 degree arc, and stops at both ends.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (isKnob (id))
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 74, 20);
    else
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    if (const auto suffix = suffixFor (id, caption); suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);

    // Shows the value in a popup while it is being changed, and for 2000 ms after the mouse hovers
    // over the slider.
    slider.setPopupDisplayEnabled (true, true, this, 2000);
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    addAndMakeVisible (slider);
    // The slider built its text box while it still had the default look-and-feel; rebuilt now, the
    // box takes the window's text-box colours.
    slider.sendLookAndFeelChange();
    // The attachment keeps the slider and the parameter in step in both directions.
    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (audioProcessor.parameters, id, slider));
}

void QirelEQAudioProcessorEditor::addSwitch (juce::ToggleButton& button, const char* parameterID, const char* caption)
{
    button.setButtonText (caption);
    button.setClickingTogglesState (true);
    addAndMakeVisible (button);
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (audioProcessor.parameters,
                                                                                      parameterID, button));
}

// Wraps the change in a begin/end gesture so the host records it as one user edit; a missing
// parameter is ignored.
void QirelEQAudioProcessorEditor::setParameterWithGesture (juce::RangedAudioParameter* parameter, float normalisedValue)
{
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

// convertTo0to1 (1.0f) gives the normalised value of the plain value 1, which is on for a switch.
void QirelEQAudioProcessorEditor::switchOn (const char* firstID, const char* secondID)
{
    for (const auto* id : { firstID, secondID })
        if (auto* parameter = audioProcessor.parameters.getParameter (id))
            setParameterWithGesture (parameter, parameter->convertTo0to1 (1.0f));
}

void QirelEQAudioProcessorEditor::resetEQ()
{
    // Filter and EQ parameters only: inputGain, outputGain, phase, eqOn and bypass keep their
    // values.
    static constexpr std::array<const char*, 27> ids {
        "highPass", "lowPass", "highPassOn", "lowPassOn", "filtersOn",
        "lowFreq", "lowGain",
        "lowMidFreq", "lowMidGain", "lowMidQ",
        "mid1Freq", "mid1Gain", "mid1Q",
        "mid2Freq", "mid2Gain", "mid2Q",
        "highMidFreq", "highMidGain", "highMidQ",
        "highFreq", "highGain",
        "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn"
    };

    for (const auto* id : ids)
        if (auto* parameter = audioProcessor.parameters.getParameter (id))
            setParameterWithGesture (parameter, parameter->getDefaultValue());
}

//==============================================================================
void QirelEQAudioProcessorEditor::resized()
{
    // Scale factors from the design space; a window of 800 wide gives sx = 0.5.
    const auto sx = (float) getWidth() / editor::designWidth;
    const auto sy = (float) getHeight() / editor::designHeight;
    const auto place = [sx, sy] (juce::Component& child, editor::DesignRect r) { child.setBounds (scaled (r, sx, sy)); };

    place (filtersOnButton, design::filtersOnButton);
    place (eqOnButton, design::eqOnButton);
    place (resetButton, design::resetButton);
    place (bypassButton, design::bypassButton);
    place (display, design::display);
    place (inputGainSlider, design::inputGainSlider);
    place (phaseButton, design::phaseButton);
    place (outputGainSlider, design::outputGainSlider);
    place (highPassOnButton, design::highPassOnButton);
    place (lowPassOnButton, design::lowPassOnButton);
    place (highPassSlider, design::highPassSlider);
    place (lowPassSlider, design::lowPassSlider);

    for (int i = 0; i < editor::numBands; ++i)
    {
        place (bandOnButtons[(size_t) i], design::bandOnButton (i));
        place (bandGainSliders[(size_t) i], design::bandGainSlider (i));
        place (bandFreqSliders[(size_t) i], design::bandFreqSlider (i));
        // Only bands 1 to numQBands have a Q slider, stored at index i-1.
        if (i >= 1 && i <= editor::numQBands)
            place (bandQSliders[(size_t) i - 1], design::bandQSlider (i - 1));
    }

    // Recorded on every resize so the size can be restored later.
    rememberedSize.store (getWidth(), getHeight());
}

void QirelEQAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only a double-click on the editor's own background, not on a child, returns it to the design
    // size.
    if (e.eventComponent == this)
        setSize (1600, 760);
}

//==============================================================================
void QirelEQAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The cached background is drawn first; the meters and captions are redrawn every time on top
    // of it because the levels change.
    drawBackgroundLayerCached (g);

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / editor::designWidth,
                                                  (float) getHeight() / editor::designHeight));
    drawMetersAndCaptions (g);
}

// Everything that changes the background's pixels: size, pixel scale and the lit state of the
// switches, with slots 0 to 3 for EQ, filters, high-pass and low-pass, then one slot per band. A
// change in any of them redraws the cache.
QirelEQAudioProcessorEditor::BackgroundKey QirelEQAudioProcessorEditor::currentBackgroundKey (float pixelScale) const
{
    BackgroundKey key;
    key.width = getWidth();
    key.height = getHeight();
    key.pixelScale = pixelScale;
    key.lit = { eqOnButton.getToggleState(), filtersOnButton.getToggleState(),
                highPassOnButton.getToggleState(), lowPassOnButton.getToggleState() };
    for (size_t i = 0; i < bandOnButtons.size(); ++i)
        key.lit[4 + i] = bandOnButtons[i].getToggleState();
    return key;
}

void QirelEQAudioProcessorEditor::drawBackgroundLayerCached (juce::Graphics& g)
{
    // An image cannot be made at zero size, so nothing is drawn.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto key = currentBackgroundKey (pixelScale);

    if (! backgroundLayer.isValid() || key != backgroundKey)
    {
        // Drawn at physical resolution, so the blit maps one cached pixel onto one screen pixel.
        const auto imageWidth = juce::roundToInt ((float) getWidth() * pixelScale);
        const auto imageHeight = juce::roundToInt ((float) getHeight() * pixelScale);
        // At pixel scale 2, a 1600 by 760 window gives a 3200 by 1520 image; each side is at least
        // 1 pixel.
        backgroundLayer = juce::Image (juce::Image::RGB, juce::jmax (1, imageWidth), juce::jmax (1, imageHeight), true);

        juce::Graphics layer (backgroundLayer);
        layer.addTransform (juce::AffineTransform::scale (pixelScale));
        drawBackgroundLayer (layer);
        backgroundKey = key;
    }

    // At scale 1 the image is copied directly; otherwise it is scaled back down by 1/pixelScale to
    // logical size.
    if (juce::approximatelyEqual (pixelScale, 1.0f))
        g.drawImageAt (backgroundLayer, 0, 0);
    else
        g.drawImageTransformed (backgroundLayer, juce::AffineTransform::scale (1.0f / pixelScale));
}

void QirelEQAudioProcessorEditor::drawBackgroundLayer (juce::Graphics& g) const
{
    using namespace palette;

    const auto w = getWidth();
    const auto h = getHeight();

    // The gradient and the scanlines every 4 pixels are drawn in window coordinates, so they do
    // not stretch with the design-space transform that follows.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff181c24), 0.0f, 0.0f, background, 0.0f, (float) h, false));
    g.fillAll();

    g.setColour (atAlpha (juce::Colours::white, 6));
    for (int y = 0; y < h; y += 4)
        g.drawHorizontalLine (y, 0.0f, (float) w);

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale ((float) w / editor::designWidth, (float) h / editor::designHeight));

    g.setColour (text);
    g.setFont (boldFont (28.0f, 0.08f));
    g.drawText ("Qirel-EQ", juce::Rectangle<float> (28, 16, 260, 38), juce::Justification::centredLeft, true);

    g.setColour (muted);
    g.setFont (juce::Font (juce::FontOptions (11.0f)).withExtraKerningFactor (0.14f));
    g.drawText ("QUORVANE  /  TAMSIK SERIES", juce::Rectangle<float> (266, 22, 280, 28),
                juce::Justification::centredLeft, true);

    g.setColour (atAlpha (cyan, 0x47));
    g.drawLine (28.0f, 69.0f, 1572.0f, 69.0f, 1.0f);

    // Draws one panel: a rounded gradient body, a darker header at most 37 tall, and a divider at
    // y+35 plus a title that turn cyan when lit.
    const auto drawPanel = [&g] (juce::Rectangle<float> r, const juce::String& title, bool lit)
    {
        const auto headerHeight = juce::jmin (r.getHeight(), 37.0f);

        g.setGradientFill (juce::ColourGradient (atAlpha (panelLight, 0xd1), r.getX(), r.getY(), panel, r.getX(),
                                                 r.getBottom(), false));
        g.fillRoundedRectangle (r, 8.0f);

        g.setColour (atAlpha (line, 0x47));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);

        g.setColour (atAlpha (background, 0x52));
        g.fillRoundedRectangle ({ r.getX() + 1, r.getY() + 1, juce::jmax (0.0f, r.getWidth() - 2),
                                  juce::jmax (0.0f, headerHeight - 2) }, 7.0f);

        g.setColour (lit ? atAlpha (cyan, 0x8c) : atAlpha (line, 0x40));
        g.fillRoundedRectangle ({ r.getX() + 14, r.getY() + 35, r.getWidth() - 28, 1 }, 0.5f);

        g.setColour (lit ? brightened (cyan, 0.2f) : text);
        g.setFont (boldFont (14.0f, 0.12f));
        g.drawText (title, juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), headerHeight),
                    juce::Justification::centred, true);
    };

    const auto eqOn = eqOnButton.getToggleState();
    drawPanel ({ 20, 95, 140, 635 }, "INPUT", true);
    drawPanel ({ 170, 95, 1260, 305 }, "FREQUENCY RESPONSE", eqOn);
    drawPanel ({ 170, 410, 1260, 320 }, "EQ + FILTERS", eqOn || filtersOnButton.getToggleState());
    drawPanel ({ 1440, 95, 140, 635 }, "OUTPUT", true);

    for (int i = 0; i < numSections; ++i)
        drawSectionBox (g, i);
}

// Section 0 is the high-pass and the last section the low-pass; sections in between map to band
// button section-1.
bool QirelEQAudioProcessorEditor::sectionLit (int section) const
{
    if (section == 0)
        return highPassOnButton.getToggleState();
    if (section == numSections - 1)
        return lowPassOnButton.getToggleState();
    return bandOnButtons[(size_t) section - 1].getToggleState();
}

void QirelEQAudioProcessorEditor::drawSectionBox (juce::Graphics& g, int section) const
{
    using namespace palette;

    const auto colour = sectionColour (section);
    const auto lit = sectionLit (section);
    // Boxes are 148 wide on a 156 pitch, leaving an 8 gap between them; section 3 starts at x =
    // 646.
    const juce::Rectangle<float> box (178.0f + 156.0f * (float) section, 452.0f, 148.0f, 258.0f);

    g.setColour (atAlpha (panel, 0xc7));
    g.fillRoundedRectangle (box, 3.0f);

    g.setColour (lit ? atAlpha (colour, 0x6b) : atAlpha (line, 0x33));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    g.setColour (lit ? colour : atAlpha (muted, 0xb8));
    g.setFont (boldFont (9.0f));
    g.drawText (sectionNames[(size_t) section], box.withHeight (30.0f), juce::Justification::centred, true);

    // Only the EQ band sections get the coloured bar under their title.
    const auto isBandSection = section >= 1 && section <= editor::numBands;
    if (isBandSection)
    {
        g.setColour (lit ? atAlpha (colour, 0xf2) : atAlpha (line, 0x61));
        g.fillRoundedRectangle ({ box.getX() + 31, 532, 86, 3 }, 1.5f);
    }
}

void QirelEQAudioProcessorEditor::drawMetersAndCaptions (juce::Graphics& g) const
{
    struct Meter { juce::Rectangle<float> bounds; size_t level; };
    struct Caption { juce::Rectangle<float> bounds; const char* text; };

    const auto drawCaptions = [&g] (std::initializer_list<Caption> captions)
    {
        g.setColour (palette::muted);
        g.setFont (boldFont (8.0f));
        for (const auto& c : captions)
            g.drawText (c.text, c.bounds, juce::Justification::centred, true);
    };

    const auto drawMeters = [this, &g] (std::initializer_list<Meter> meters)
    {
        for (const auto& m : meters)
            drawMeter (g, m.bounds, meterLevelsDb[m.level], palette::cyan);
    };

    // Slots 0 and 1 are input left and right, and slots 2 and 3 output left and right. A mono
    // input draws one wider meter per side from slots 0 and 2.
    if (audioProcessor.getTotalNumInputChannels() == 1)
    {
        drawMeters ({ { { 66, 426, 29, 236 }, 0 }, { { 1486, 426, 29, 236 }, 2 } });
        drawCaptions ({ { { 48, 666, 65, 14 }, "MONO" }, { { 1468, 666, 65, 14 }, "MONO" } });
    }
    else
    {
        drawMeters ({ { { 48, 426, 27, 236 }, 0 }, { { 85, 426, 27, 236 }, 1 },
                      { { 1468, 426, 27, 236 }, 2 }, { { 1505, 426, 27, 236 }, 3 } });
        drawCaptions ({ { { 48, 666, 27, 14 }, "L" }, { { 85, 666, 27, 14 }, "R" },
                        { { 1468, 666, 27, 14 }, "L" }, { { 1505, 666, 27, 14 }, "R" } });
    }
}

void QirelEQAudioProcessorEditor::drawMeter (juce::Graphics& g, juce::Rectangle<float> bounds, float levelDb,
                                             juce::Colour colour)
{
    g.setColour (palette::background);
    g.fillRoundedRectangle (bounds, 2.0f);

    // Maps -60..0 dB onto 0..24 segments, rounded. Example: -12 dB gives 48/60 = 0.8, times 24 is
    // 19.2, so 19 segments are lit; -60 dB or below lights none and 0 dB or above lights all of
    // them.
    const auto lit = juce::roundToInt (juce::jmin (1.0f, juce::jmax (0.0f, (levelDb + 60.0f) / 60.0f))
                                       * (float) numMeterSegments);
    const auto segmentHeight = bounds.getHeight() / (float) numMeterSegments;

    for (int i = 0; i < numMeterSegments; ++i)
    {
        // Segments are drawn from the top, so the top 2 are red and the next 4 amber. A segment is
        // lit when its index is at least 24 minus the lit count, so the lit segments fill upward
        // from the bottom.
        const auto segmentColour = i < 2 ? juce::Colour (0xffe05952) : i < 6 ? juce::Colour (0xffe8b157) : colour;
        g.setColour (palette::atAlpha (segmentColour, i >= numMeterSegments - lit ? 255 : 0x1c));
        g.fillRect (juce::Rectangle<float> (bounds.getX() + 2, bounds.getY() + (float) i * segmentHeight + 1,
                                            bounds.getWidth() - 4, juce::jmax (segmentHeight - 2, 1.0f)));
    }
}

//==============================================================================
void QirelEQAudioProcessorEditor::timerCallback()
{
    // Maps each meter slot to its processor atomic, in the slot order used by
    // drawMetersAndCaptions.
    const std::array<std::pair<size_t, const std::atomic<float>*>, 4> slots {
        { { 0, &audioProcessor.inputLevelDb[0] }, { 2, &audioProcessor.outputLevelDb[0] },
          { 1, &audioProcessor.inputLevelDb[1] }, { 3, &audioProcessor.outputLevelDb[1] } }
    };
    // Each value falls by 1.2 dB per tick unless the new level is higher: a previous -6 with a
    // current -20 gives -7.2.
    for (const auto& [slot, current] : slots)
        meterLevelsDb[slot] = juce::jmax (meterLevelsDb[slot] - meterFallPerTick, current->load());

    for (size_t i = 0; i < bandOnButtons.size(); ++i)
    {
        const auto on = bandOnButtons[i].getToggleState();
        // Stores the band's switch state as a property on each of its sliders and repaints them,
        // so their drawing can follow the switch.
        const auto mark = [on] (juce::Slider& slider)
        {
            slider.getProperties().set ("bandActive", on);
            slider.repaint();
        };
        mark (bandFreqSliders[i]);
        mark (bandGainSliders[i]);
        // Band i has Q slider i-1 only for bands 1 to the number of Q sliders.
        if (i >= 1 && i <= bandQSliders.size())
            mark (bandQSliders[i - 1]);
    }

    // Repaints the whole editor each tick; the background comes from the cache unless its key has
    // changed.
    repaint();
}
