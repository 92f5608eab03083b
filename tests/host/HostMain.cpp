#include <gtest/gtest.h>
#include "HostSupport.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        // Hosting needs the message manager: VST3 controllers and LV2 workers post to it.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        quarrick::host::shutdown();
    }
    return result;
}
