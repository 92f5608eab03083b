#include <gtest/gtest.h>
#include <cstring>
#include "dsp/stages/DriveStage.h"
#include "dsp/stages/DuckingDetector.h"

using quarrick::DuckingDetector;

// The engine steps the detector inside the drive oversampler's loop. Whatever the block size, the
// channel count (none included) and the depth's ramps, that must give every gain and every
// reduction exactly as the detector's own loop.
TEST (DuckingDetector, RidingInTheDriveGivesTheGainsOfItsOwnLoop)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    for (const int channels : { 0, 1, 2 })
        for (const int blockSize : { 512, 64, 37, 1 })
        {
            DuckingDetector alone, riding;
            quarrick::DriveStage drive;
            alone.prepare (rate, maxBlock);
            riding.prepare (rate, maxBlock);
            drive.prepare (rate, maxBlock);
            drive.snapDrive (0.4f);

            juce::Random random (7);
            juce::AudioBuffer<float> host (2, blockSize), driven (2, blockSize);
            float ducking = 0.0f;
            for (int block = 0; block < (int) (0.5 * rate) / blockSize; ++block)
            {
                if (block % 9 == 0) // held for a while, then a 20 ms ramp
                    ducking = random.nextInt (3) == 0 ? 0.0f : random.nextFloat();
                // Quiet and loud passages, so that the envelope crosses the threshold both ways.
                const float level = (block * blockSize / 4800) % 2 == 0 ? 0.01f : 0.8f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        host.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                driven.makeCopyOf (host);

                alone.process (host, blockSize, ducking);
                auto run = riding.start (ducking, blockSize);
                drive.process (driven, channels, blockSize, host.getReadPointer (0), run);
                riding.finish (run, blockSize);

                ASSERT_EQ (std::memcmp (alone.gains(), riding.gains(), sizeof (float) * (size_t) blockSize), 0)
                    << channels << " channels, blocks of " << blockSize << ", block " << block;
                ASSERT_EQ (alone.reductionDb(), riding.reductionDb()) << channels << " channels, block " << block;
            }
            EXPECT_LT (alone.reductionDb(), -1.0f) << "the signal never ducked";
        }
}
