#pragma once

#include <array>

/** Parameter tables and the design grid shared by the editor window and the response display. */
namespace quorvane::editor
{
inline constexpr int numBands = 6;
inline constexpr int numQBands = 4;

inline constexpr std::array<const char*, numBands> bandOnIds { "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn" };
inline constexpr std::array<const char*, numBands> frequencyIds { "lowFreq", "lowMidFreq", "mid1Freq", "mid2Freq", "highMidFreq", "highFreq" };
inline constexpr std::array<const char*, numBands> gainIds { "lowGain", "lowMidGain", "mid1Gain", "mid2Gain", "highMidGain", "highGain" };
/** The Q parameters of bands 1 to 4, by Q-slider index. */
inline constexpr std::array<const char*, numQBands> qIds { "lowMidQ", "mid1Q", "mid2Q", "highMidQ" };

/** The window is designed on this grid and scaled to its size. */
inline constexpr float designWidth = 1600.0f;
inline constexpr float designHeight = 760.0f;
inline constexpr int minWidth = 800, minHeight = 380, maxWidth = 2400, maxHeight = 1140;

/** A rectangle on the design grid: x, y, width, height in design units. */
struct DesignRect { float x, y, w, h; };

/** Design rectangles of the window's children. */
namespace design
{
    inline constexpr DesignRect filtersOnButton { 1092, 20, 104, 30 };
    inline constexpr DesignRect eqOnButton { 1206, 20, 82, 30 };
    inline constexpr DesignRect resetButton { 1298, 20, 82, 30 };
    inline constexpr DesignRect bypassButton { 1462, 20, 110, 30 };
    inline constexpr DesignRect display { 188, 140, 1224, 242 };
    inline constexpr DesignRect inputGainSlider { 38, 150, 104, 112 };
    inline constexpr DesignRect phaseButton { 38, 292, 104, 34 };
    inline constexpr DesignRect outputGainSlider { 1458, 150, 104, 112 };
    inline constexpr DesignRect highPassOnButton { 270, 650, 42, 22 };
    inline constexpr DesignRect lowPassOnButton { 1362, 650, 42, 22 };
    inline constexpr DesignRect highPassSlider { 190, 505, 124, 138 };
    inline constexpr DesignRect lowPassSlider { 1282, 505, 124, 138 };

    inline constexpr float bandColumnSpacing = 156;
    inline constexpr DesignRect bandOnButton (int band) { return { 380 + bandColumnSpacing * (float) band, 493, 56, 24 }; }
    inline constexpr DesignRect bandGainSlider (int band) { return { 342 + bandColumnSpacing * (float) band, 558, 132, 34 }; }
    inline constexpr DesignRect bandFreqSlider (int band) { return { 342 + bandColumnSpacing * (float) band, 610, 132, 34 }; }
    inline constexpr DesignRect bandQSlider (int q) { return { 498 + bandColumnSpacing * (float) q, 662, 132, 34 }; }
} // namespace design
} // namespace quorvane::editor
