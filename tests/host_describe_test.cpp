/*
 * Runs qirel-host describe through the fixture's run and reads its standard output as JSON. The
 * first test spot-checks fixed fields of the recorded description. The second walks the parameters
 * array in step with the processor's control parameters, so the two must agree in count and order,
 * and then checks one entry's exact text as printed on one line.
 */
#include "HostCommandLineFixture.h"

using namespace cli_test;

TEST_F (HostCommandLine, DescribePrintsTheRecordedDescription)
{
    const auto result = run ({ "describe" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto json = juce::JSON::parse (juce::String (result.out));
    EXPECT_EQ (json["manufacturer"].toString(), "Quorvane");
    const auto& effect = json["effects"][0];
    EXPECT_EQ (effect["names"][0].toString(), "Qirel-EQ");
    EXPECT_EQ (effect["meters"][2]["id"].toString(), "Mett");
    EXPECT_EQ (effect["components"].size(), 2);
    EXPECT_EQ (effect["components"][1]["ti"][0]["moduleFile"].toString(), "Pellory_Stereo_TI.dll");
    EXPECT_EQ (int (effect["components"][0]["properties"]["63"]), 2100);
    EXPECT_EQ (effect["components"][0]["fields"].size(), 12);
}

TEST_F (HostCommandLine, DescribeListsEveryParameterAsThePlugInDefinesIt)
{
    const auto result = run ({ "describe" });
    ASSERT_EQ (result.status, 0) << result.err;
    const auto json = juce::JSON::parse (juce::String (result.out));
    const auto* entries = json["parameters"].getArray();
    ASSERT_NE (entries, nullptr);

    QirelEQAudioProcessor processor;
    const auto controls = controlParametersOf (processor);
    // Sizes are asserted equal first because the loop below indexes entries by each control's
    // position.
    ASSERT_EQ (entries->size(), int (controls.size()));
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& parameter = *controls[i];
        const auto& entry = entries->getReference (int (i));
        SCOPED_TRACE (parameter.getParameterID());
        EXPECT_EQ (entry["id"].toString(), parameter.getParameterID());
        EXPECT_EQ (entry["name"].toString(), parameter.getName (100));
        // Each expected number is the text written() gives for the value, read back with
        // std::stod, so the JSON must carry the value as the help prints it; a float such as 0.2f
        // widened to double would not compare equal to 0.2.
        EXPECT_EQ (double (entry["minimum"]), std::stod (written (parameter.getNormalisableRange().start)));
        EXPECT_EQ (double (entry["maximum"]), std::stod (written (parameter.getNormalisableRange().end)));
        EXPECT_EQ (double (entry["default"]), std::stod (written (defaultOf (parameter))));
        EXPECT_EQ (entry["unit"].toString(), parameter.getLabel());
        EXPECT_EQ (bool (entry["switch"]), parameter.isBoolean());
    }

    // As a user reads it: the ends and default exactly as typed.
    const auto& q = entries->getReference (21);
    // The true argument asks for the one-line form, so key order and number spelling such as 12.0
    // are checked as a reader sees them; index 21 holds mid1Q only while the parameter order stays
    // as it is.
    EXPECT_EQ (juce::JSON::toString (q, true),
               R"({"id": "mid1Q", "name": "Mid 1 Q", "minimum": 0.2, "maximum": 12.0, "default": 2.0, "unit": "", "switch": false})");
}
