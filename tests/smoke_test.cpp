/*
 * Checks that a default-constructed processor exists and reports the expected name.
 */
#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

TEST (Smoke, ProcessorConstructs)
{
    QirelEQAudioProcessor p;
    EXPECT_EQ (p.getName(), "Qirel-EQ");
}
