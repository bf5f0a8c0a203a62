#pragma once

// A test's own folder, made before each test and removed with all it holds afterwards.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

class ScratchFolderTest : public ::testing::Test
{
protected:
    explicit ScratchFolderTest (const char* nameStart) : folder (juce::File::createTempFile (nameStart)) {}

    juce::File folder;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }
};
