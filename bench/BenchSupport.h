#pragma once

#include <algorithm>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>

// What the benchmarks share. Header only: quarrick-host-bench builds its own JUCE.
namespace quarrick::bench
{
/** 120 BPM, playing. */
class FixedTempo final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};

/** A stereo signal (the demo), looped block by block. */
class LoopedSignal
{
public:
    LoopedSignal (juce::AudioBuffer<float> signal, int blockSize) : demo (std::move (signal)), block (2, blockSize) {}

    juce::AudioBuffer<float>& next()
    {
        // Whole runs up to the loop's end: a division per sample cost about 2 to 2.6 ns a frame, as much
        // as a light effect, and every subject paid it, the yardstick too.
        for (int done = 0; done < block.getNumSamples();)
        {
            const int run = std::min (block.getNumSamples() - done, demo.getNumSamples() - position);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, done, demo, ch, position, run);
            done += run;
            position = (position + run) % demo.getNumSamples();
        }
        return block;
    }

private:
    juce::AudioBuffer<float> demo, block;
    int position = 0;
};

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace quarrick::bench
