/*
 * Maps AAX stem formats to JUCE channel sets and back, using one table of format and factory
 * pairs. Each lookup scans formatTable from the top and the first match wins. If two factories
 * ever built equal sets, the earlier row would decide a set's format. aaxFormats is filled from
 * the same table when this file's globals are initialised, so its order is the table's: mono,
 * stereo, the surround layouts, then ambisonic orders 1 to 7. Input that matches no row gives the
 * disabled set or AAX_eStemFormat_None.
 */
#include "aax/AAXFormats.h"

namespace AAXClasses
{
namespace
{
// One table row. The channel set is not stored: makeSet builds a fresh one on every call.
struct FormatAndSet
{
    AAX_EStemFormat format;
    juce::AudioChannelSet (*makeSet)();
};

// These wrappers give each ambisonic order a function that takes no arguments, so it fits
// makeSet's type. ambisonic itself needs the order as an argument.
juce::AudioChannelSet ambisonicOrder1() { return juce::AudioChannelSet::ambisonic (1); }
juce::AudioChannelSet ambisonicOrder2() { return juce::AudioChannelSet::ambisonic (2); }
juce::AudioChannelSet ambisonicOrder3() { return juce::AudioChannelSet::ambisonic (3); }
juce::AudioChannelSet ambisonicOrder4() { return juce::AudioChannelSet::ambisonic (4); }
juce::AudioChannelSet ambisonicOrder5() { return juce::AudioChannelSet::ambisonic (5); }
juce::AudioChannelSet ambisonicOrder6() { return juce::AudioChannelSet::ambisonic (6); }
juce::AudioChannelSet ambisonicOrder7() { return juce::AudioChannelSet::ambisonic (7); }

using Set = juce::AudioChannelSet;

// The 34 here, in formatsOf and in the header's aaxFormats declaration must all equal the number
// of rows. Adding a row means raising all three together.
const std::array<FormatAndSet, 34> formatTable { {
    { AAX_eStemFormat_Mono,       &Set::mono },
    { AAX_eStemFormat_Stereo,     &Set::stereo },
    { AAX_eStemFormat_LCR,        &Set::createLCR },
    { AAX_eStemFormat_LCRS,       &Set::createLCRS },
    { AAX_eStemFormat_Quad,       &Set::quadraphonic },
    { AAX_eStemFormat_5_0,        &Set::create5point0 },
    { AAX_eStemFormat_5_1,        &Set::create5point1 },
    { AAX_eStemFormat_6_0,        &Set::create6point0 },
    { AAX_eStemFormat_6_1,        &Set::create6point1 },
    { AAX_eStemFormat_7_0_SDDS,   &Set::create7point0SDDS },
    { AAX_eStemFormat_7_1_SDDS,   &Set::create7point1SDDS },
    { AAX_eStemFormat_7_0_DTS,    &Set::create7point0 },
    { AAX_eStemFormat_7_1_DTS,    &Set::create7point1 },
    { AAX_eStemFormat_7_0_2,      &Set::create7point0point2 },
    { AAX_eStemFormat_7_1_2,      &Set::create7point1point2 },
    { AAX_eStemFormat_5_0_2,      &Set::create5point0point2 },
    { AAX_eStemFormat_5_1_2,      &Set::create5point1point2 },
    { AAX_eStemFormat_5_0_4,      &Set::create5point0point4 },
    { AAX_eStemFormat_5_1_4,      &Set::create5point1point4 },
    { AAX_eStemFormat_7_0_4,      &Set::create7point0point4 },
    { AAX_eStemFormat_7_1_4,      &Set::create7point1point4 },
    { AAX_eStemFormat_7_0_6,      &Set::create7point0point6 },
    { AAX_eStemFormat_7_1_6,      &Set::create7point1point6 },
    { AAX_eStemFormat_9_0_4,      &Set::create9point0point4 },
    { AAX_eStemFormat_9_1_4,      &Set::create9point1point4 },
    { AAX_eStemFormat_9_0_6,      &Set::create9point0point6 },
    { AAX_eStemFormat_9_1_6,      &Set::create9point1point6 },
    { AAX_eStemFormat_Ambi_1_ACN, &ambisonicOrder1 },
    { AAX_eStemFormat_Ambi_2_ACN, &ambisonicOrder2 },
    { AAX_eStemFormat_Ambi_3_ACN, &ambisonicOrder3 },
    { AAX_eStemFormat_Ambi_4_ACN, &ambisonicOrder4 },
    { AAX_eStemFormat_Ambi_5_ACN, &ambisonicOrder5 },
    { AAX_eStemFormat_Ambi_6_ACN, &ambisonicOrder6 },
    { AAX_eStemFormat_Ambi_7_ACN, &ambisonicOrder7 },
} };

// Copies the format column in table order, so aaxFormats[i] always equals formatTable[i].format.
std::array<AAX_EStemFormat, 34> formatsOf (const std::array<FormatAndSet, 34>& table)
{
    std::array<AAX_EStemFormat, 34> formats {};
    for (size_t i = 0; i < table.size(); ++i)
        formats[i] = table[i].format;
    return formats;
}
} // namespace

const std::array<AAX_EStemFormat, 34> aaxFormats = formatsOf (formatTable);

// Linear scan that builds only the matching row's set. AAX_eStemFormat_None and any format not in
// the table give the disabled set. fullBusesLayoutFromMainLayout accepts a disabled main input
// only when the processor has no input buses.
juce::AudioChannelSet channelSetFromStemFormat (AAX_EStemFormat format)
{
    for (const auto& entry : formatTable)
        if (entry.format == format)
            return entry.makeSet();

    return juce::AudioChannelSet::disabled();
}

// Builds and compares each row's set in turn until one is equal, so later rows cost more to find.
// A set equal to no row, such as a layout the table lacks, gives AAX_eStemFormat_None.
AAX_EStemFormat getFormatForAudioChannelSet (const juce::AudioChannelSet& set)
{
    for (const auto& entry : formatTable)
        if (entry.makeSet() == set)
            return entry.format;

    return AAX_eStemFormat_None;
}
} // namespace AAXClasses
