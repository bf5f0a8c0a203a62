#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class QirelEQAudioProcessor;

/** The response display: frequency grid, live spectrum of the signal entering the equaliser,
    the combined response of the sections switched in, and one draggable point per band. */
class QirelEQDisplay : public juce::Component,
                       public juce::SettableTooltipClient,
                       private juce::Timer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numSpectrumBands = 256;

    explicit QirelEQDisplay (QirelEQAudioProcessor& processor);
    ~QirelEQDisplay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Refreshes spectrumDb from the processor's analyser ring (or lets it fall away while the
        DSP module runs the audio). */
    void updateSpectrum();

    /** Where a band's point sits, from its frequency and gain; the band is clamped to 0..5. */
    juce::Point<float> bandPoint (int band) const;
    /** The Q parameter ID of bands 1 to 4; null for the others. */
    const char* qId (int band) const;

    float xForFrequency (float hertz) const;
    float yForDecibels (float decibels) const;

private:
    friend struct QirelEQDisplayProbe;

    using SpectrumLevels = std::array<float, numSpectrumBands>;

    void timerCallback() override;
    /** Ends the gestures the press began, if a band is held. */
    void endDrag();

    // Spectrum analysis, in the order an update runs it.
    void decaySpectrum() noexcept;
    void transformRing() noexcept;
    static void measureBandLevels (const float* binMagnitudes, float sampleRate, SpectrumLevels& levels) noexcept;
    static void smoothAcrossBands (const SpectrumLevels& raw, SpectrumLevels& smoothed) noexcept;
    void followLevels (const SpectrumLevels& target) noexcept;

    // Drawing, back to front.
    void drawFrame (juce::Graphics&) const;
    void drawGrid (juce::Graphics&) const;
    void drawSpectrum (juce::Graphics&) const;
    void drawResponse (juce::Graphics&) const;
    void drawBandPoints (juce::Graphics&) const;
    static juce::String gridLabel (float hertz);
    static juce::String qBadgeText (float q);

    /** The response's eight sections at the display's own sample rate (the low cut, the high
        cut, then bands 0 to 5) and which of them the switches put into the curve. */
    struct ResponseSections
    {
        static constexpr int lowCut = 0, highCut = 1, firstBand = 2;
        double sampleRate = 44100.0;
        std::array<juce::dsp::IIR::Coefficients<float>::Ptr, 8> sections;
        std::array<bool, 8> shapesCurve {};

        float decibelsAt (float hertz) const;
    };
    ResponseSections designResponseSections() const;
    double responseSampleRate() const;

    float rawValue (const char* parameterId) const;
    bool isOn (const char* parameterId) const;
    juce::RangedAudioParameter& parameter (const char* parameterId) const;
    void setParameter (const char* parameterId, float value) const;
    int bandAt (juce::Point<float> position) const;
    float frequencyForX (float x) const;
    float decibelsForY (float y) const;

    float plotBottom() const;
    float plotRight() const;

    QirelEQAudioProcessor& processor;
    int draggedBand = -1;
    bool draggingQ = false;
    juce::Point<float> dragStart;
    float dragStartQ = 0.0f;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { static_cast<size_t> (fftSize),
                                                 juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, numSpectrumBands> spectrumDb {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QirelEQDisplay)
};
