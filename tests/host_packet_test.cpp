/*
 * Runs the host's packet command through the fixture's run helper and checks the JSON it prints.
 * The checks cover the header fields, the raw packet as hex, and eight labelled filter sections
 * whose five coefficients must equal the floats stored in those bytes. Settings go in as repeated
 * --set name=value pairs. The tests check that each band's settings move only its own section,
 * that band switches count only with their group switch on, and that gains appear in decibels and
 * as linear factors.
 */
#include "HostCommandLineFixture.h"

using namespace cli_test;

TEST_F (HostCommandLine, PacketPrintsTheBytesTheHostReceives)
{
    // The rate given here must come back unchanged as sampleRate below.
    const auto result = run ({ "packet", "--rate", "96000", "--set", "lowGain=3" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto json = juce::JSON::parse (juce::String (result.out));
    EXPECT_EQ (json["magic"].toString(), "PLPK");
    EXPECT_EQ (int (json["size"]), 372);
    EXPECT_TRUE (bool (json["checksumValid"]));
    EXPECT_EQ (double (json["sampleRate"]), 96000.0);
    EXPECT_EQ (json["sections"].size(), 8);
    // Two hex digits a byte: 372 bytes give 744 characters.
    EXPECT_EQ (json["bytes"].toString().length(), 744);
    EXPECT_TRUE (json["bytes"].toString().startsWith ("4b504c50"));
}

namespace
{
juce::var packetFor (const std::vector<std::string>& settings)
{
    std::vector<std::string> arguments { "packet" };
    // Each setting becomes its own --set pair, so { "a=1", "b=2" } runs packet --set a=1 --set
    // b=2.
    for (const auto& setting : settings)
        arguments.insert (arguments.end(), { "--set", setting });
    const auto result = run (arguments);
    EXPECT_EQ (result.status, 0) << result.err;
    juce::var json;
    // EXPECT rather than ASSERT: a failed run or unparsable output is reported, and the caller
    // still receives json as parse left it, so its own checks fail visibly too.
    EXPECT_TRUE (juce::JSON::parse (juce::String (result.out), json).wasOk()) << result.out;
    return json;
}

/** The float at a byte offset of the packet as the hex bytes give it. */
float floatAt (const juce::String& hex, int offset)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    float value = 0.0f;
    // Copies the four bytes in the host's own byte order; memcpy avoids reading a float through a
    // misaligned pointer.
    std::memcpy (&value, static_cast<const char*> (bytes.getData()) + offset, sizeof (value));
    return value;
}

const char* const coefficientNames[] { "b0", "b1", "b2", "a1", "a2" };
} // namespace

TEST_F (HostCommandLine, PacketLabelsEachSectionWithItsBandAndEachCoefficientWithItsName)
{
    const auto json = packetFor ({ "eqOn=1", "mid1On=1", "mid1Gain=6", "highGain=-4", "highPass=80" });
    const std::pair<const char*, const char*> expected[] {
        { "LOW CUT", "high-pass" }, { "HIGH CUT", "low-pass" }, { "LOW", "low shelf" }, { "LOW MID", "peak" },
        { "MID 1", "peak" }, { "MID 2", "peak" }, { "HIGH MID", "peak" }, { "HIGH", "high shelf" },
    };
    ASSERT_EQ (json["sections"].size(), 8);
    const auto hex = json["bytes"].toString();
    // Section order is fixed, so for example section 3 (LOW MID) holds its a1 at byte 116 + 20 * 3
    // + 4 * 3 = 188.
    for (int section = 0; section < 8; ++section)
    {
        const auto& entry = json["sections"][section];
        SCOPED_TRACE (section);
        EXPECT_EQ (entry["band"].toString(), expected[section].first);
        EXPECT_EQ (entry["filter"].toString(), expected[section].second);
        // The coefficients as the bytes hold them: b0, b1, b2, a1, a2 from byte 116, five floats a section.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (float (double (entry[coefficientNames[i]])), floatAt (hex, 116 + 20 * section + 4 * i)) << coefficientNames[i];
    }
}

TEST_F (HostCommandLine, PacketSectionsChangeOnlyWithTheirOwnBandsSettings)
{
    // The packet with no settings is the baseline every case is compared against.
    const auto neutral = packetFor ({});
    struct BandCase { const char* setting; const char* band; };
    const BandCase cases[] {
        { "highPass=100", "LOW CUT" }, { "lowPass=5000", "HIGH CUT" }, { "lowFreq=200", "LOW" }, { "lowGain=3", "LOW" },
        { "lowMidQ=3", "LOW MID" }, { "mid1Gain=6", "MID 1" }, { "mid2Freq=2500", "MID 2" }, { "highMidGain=-6", "HIGH MID" },
        { "highFreq=8000", "HIGH" }, { "highGain=3", "HIGH" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        const auto changed = packetFor ({ c.setting });
        std::vector<std::string> changedBands;
        for (int section = 0; section < 8; ++section)
        {
            const auto& entry = changed["sections"][section];
            bool differs = false;
            for (const auto* name : coefficientNames)
                differs = differs || double (entry[name]) != double (neutral["sections"][section][name]);
            if (differs)
                changedBands.push_back (entry["band"].toString().toStdString());
        }
        // Exactly one band may change; lowFreq and lowGain both belong to LOW, so two cases expect
        // the same section.
        EXPECT_EQ (changedBands, std::vector<std::string> { c.band });
    }
}

TEST_F (HostCommandLine, PacketSaysWhichSectionsTheSwitchesPutInAndTheGainsInDecibels)
{
    struct SwitchCase { std::vector<std::string> settings; std::vector<std::string> in; };
    const SwitchCase cases[] {
        { {}, {} },
        { { "mid1On=1" }, {} },
        { { "eqOn=1", "mid1On=1", "highOn=1" }, { "MID 1", "HIGH" } },
        { { "filtersOn=1", "lowPassOn=1", "mid2On=1" }, { "HIGH CUT" } },
        { { "filtersOn=1", "highPassOn=1", "lowPassOn=1", "eqOn=1", "lowOn=1", "lowMidOn=1" }, { "LOW CUT", "HIGH CUT", "LOW", "LOW MID" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (spaced (c.settings));
        const auto json = packetFor (c.settings);
        for (int section = 0; section < 8; ++section)
        {
            const auto band = json["sections"][section]["band"].toString().toStdString();
            // A section is in only when its band is listed: mid1On alone puts nothing in because
            // eqOn is off, and with filtersOn, lowPassOn puts in HIGH CUT while mid2On without
            // eqOn does not.
            EXPECT_EQ (bool (json["sections"][section]["switchedIn"]), std::find (c.in.begin(), c.in.end(), band) != c.in.end()) << band;
        }
    }

    const auto json = packetFor ({ "mid2On=1", "inputGain=6", "outputGain=-24" });
    // bandOn reports every band switch, including those left at 0, even though eqOn is off here.
    EXPECT_EQ (juce::JSON::toString (json["bandOn"], true),
               R"({"lowOn": 0, "lowMidOn": 0, "mid1On": 0, "mid2On": 1, "highMidOn": 0, "highOn": 0})");
    // The linear factor is 10^(dB/20): 6 dB gives about 1.99526 and -24 dB about 0.0630957, while
    // the dB fields echo the settings exactly.
    EXPECT_NEAR (double (json["inputGain"]), 1.99526, 1e-5);
    EXPECT_EQ (double (json["inputGainDb"]), 6.0);
    EXPECT_NEAR (double (json["outputGain"]), 0.0630957, 1e-7);
    EXPECT_EQ (double (json["outputGainDb"]), -24.0);
}
