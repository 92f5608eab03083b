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
        for (int i = 0; i < block.getNumSamples(); ++i, position = (position + 1) % demo.getNumSamples())
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, demo.getSample (ch, position));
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
