#include "HostCommandLineFixture.h"

using namespace host_cli_test;

TEST_F (HostCommandLine, PacketPrintsTheBytesTheHostReceives)
{
    const auto result = run ({ "packet", "--rate", "96000", "--set", "lowGain=3" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto json = juce::JSON::parse (juce::String (result.out));
    EXPECT_EQ (json["magic"].toString(), "PLPK");
    EXPECT_EQ (int (json["size"]), 372);
    EXPECT_TRUE (bool (json["checksumValid"]));
    EXPECT_EQ (double (json["sampleRate"]), 96000.0);
    EXPECT_EQ (json["sections"].size(), 8);
    EXPECT_EQ (json["bytes"].toString().length(), 744);
    EXPECT_TRUE (json["bytes"].toString().startsWith ("4b504c50"));
}
