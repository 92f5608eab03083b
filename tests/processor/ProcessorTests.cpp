/*
 * Checks the name, parameter count and tail length of a newly built processor.
 */
#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"

TEST (Processor, Identity)
{
    QuarrickSpaceAudioProcessor p;
    EXPECT_EQ (p.getName(), "Quarrick Space");
    EXPECT_EQ (p.getParameters().size(), 15);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 40.0);
}
