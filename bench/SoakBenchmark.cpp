// quarrick-soak: an hour of audio (by default) through the processor as fast as it will go, with
// random automation of every parameter, program changes, loud and quiet passages and silences
// long enough to put the engine to sleep. Reports the cost of the median and the worst blocks
// (denormal or feedback blow-ups show up as a worst block far above the median) and checks that
// every output sample stayed finite and below magnitude 1. Prints figures; exits non-zero only
// when an output sample was not finite or reached magnitude 1.
//
// Usage: quarrick-soak [--minutes M] [--rate Hz] [--block N] [--seed S]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>
#include <juce_events/juce_events.h>
#include "processor/PluginProcessor.h"

namespace
{
// Drives one processor through a long pseudo-random session and measures the CPU time of each
// block. The options fill the settings; then every pass of the main loop moves parameters, perhaps
// changes program or tempo, fills the buffer, times the processing in place and checks the result.
// Input and automation draw from two generators derived from one seed, so the same options replay
// the same sequence. Times are kept apart by whether the engine was asleep when the block began,
// because sleeping blocks would pull the median down.
struct Settings
{
    double minutes = 60.0;
    double rate = 48000.0;
    int blockSize = 512;
    juce::int64 seed = 1;
};

class FixedTempo final : public juce::AudioPlayHead
{
public:
    // Only tempo and the playing flag are filled in; the other position fields stay empty, so no
    // song position is reported.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

    // Written by the main loop between blocks, on the thread that calls processBlock.
    double bpm = 120.0;
};

/** Passages of a few seconds each: noise, tones, clicks, near full scale, or silence. */
class SoakSignal
{
public:
    // The rate and the generator must be initialised before nextPassage(), which uses both; their
    // declaration order ensures it.
    SoakSignal (double sampleRate, juce::int64 seed) : rate (sampleRate), random (seed) { nextPassage(); }

    // Overwrites the first two channels completely, so the previous block's output, left in the
    // same buffer, is not fed back as input.
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Counted per sample, so a passage can end in the middle of a block and the new one
            // starts with this very sample.
            if (--remaining <= 0)
                nextPassage();
            phase += frequencyHz / rate;
            // Wrapping to 0..1 keeps the phase precise however long the run is.
            phase -= std::floor (phase);
            float left = 0.0f, right = 0.0f;
            switch (kind)
            {
                case 0:
                    left = random.nextFloat() * 2.0f - 1.0f;
                    right = random.nextFloat() * 2.0f - 1.0f;
                    break;
                case 1: left = right = (float) std::sin (juce::MathConstants<double>::twoPi * phase); break;
                // Single-sample clicks, on average one in 4000 samples, or 12 a second at 48 kHz.
                case 2: left = right = random.nextInt (4000) == 0 ? 1.0f : 0.0f; break;
                case 3:
                    left = (float) std::sin (juce::MathConstants<double>::twoPi * phase);
                    // Opposite polarity: the mono sum is zero and all the energy is in the side
                    // signal.
                    right = -left;
                    break;
                default: break; // silence, long enough to sleep
            }
            buffer.setSample (0, i, left * gain);
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, right * gain);
        }
    }

private:
    void nextPassage()
    {
        // Kinds 4 and 5 both fall to the silent default, so about a third of the passages are
        // silence.
        kind = random.nextInt (6);
        // Even in decibels from -40 dB to just under 0 dB: a draw of 0.5 gives -20 dB, a gain of
        // 0.1.
        gain = juce::Decibels::decibelsToGain (-40.0f + 40.0f * random.nextFloat());
        // Even in pitch from 30 Hz up to 18 kHz: a draw of 0.5 gives 30 times the root of 600,
        // about 735 Hz.
        frequencyHz = 30.0 * std::pow (600.0, random.nextDouble());
        // Silence lasts 2.5 to 5.5 s, sound 0.5 to 4.5 s; the shortest silence at 48 kHz is 120000
        // samples.
        remaining = (juce::int64) (rate * (kind >= 4 ? 2.5 + 3.0 * random.nextDouble() : 0.5 + 4.0 * random.nextDouble()));
    }

    double rate;
    juce::Random random;
    int kind = 0;
    float gain = 0.5f;
    double frequencyHz = 440.0, phase = 0.0;
    juce::int64 remaining = 0;
};

/** CPU time of this thread: a block's own cost, without the time the machine gave to others. */
double threadMicros() noexcept
{
    // The clock's zero point has no meaning here; only differences between two readings on the
    // same thread are used.
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1.0e6 + (double) now.tv_nsec * 1.0e-3;
}

// Takes a copy because nth_element reorders it. An empty list gives 0, which a run without
// sleeping blocks relies on.
double percentile (std::vector<float> values, double fraction)
{
    if (values.empty())
        return 0.0;
    // Clamped to the last element, so a fraction of 1 stays in range; 0.99 of 1000 values picks
    // index 990.
    const auto index = (size_t) std::min ((double) values.size() - 1, fraction * (double) values.size());
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}
} // namespace

int main (int argc, char** argv)
{
    Settings settings;
    // Options are read as name and value pairs. A value outside its range fails its branch and
    // ends at the usage message like an unknown name: --rate 4000 returns 2.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String arg (argv[i]), value (argv[i + 1]);
        if (arg == "--minutes" && value.getDoubleValue() > 0.0)
            settings.minutes = value.getDoubleValue();
        else if (arg == "--rate" && value.getDoubleValue() >= 8000.0)
            settings.rate = value.getDoubleValue();
        else if (arg == "--block" && value.getIntValue() > 0)
            settings.blockSize = value.getIntValue();
        else if (arg == "--seed")
            settings.seed = value.getLargeIntValue();
        else
        {
            std::fprintf (stderr, "usage: quarrick-soak [--minutes M] [--rate Hz] [--block N] [--seed S]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    QuarrickSpaceAudioProcessor processor;
    FixedTempo tempo;
    processor.setPlayHead (&tempo);
    processor.prepareToPlay (settings.rate, settings.blockSize);

    SoakSignal signal (settings.rate, settings.seed);
    // A separate generator, so the number of automation draws doesn't shift the input signal.
    juce::Random random (settings.seed + 1);
    juce::AudioBuffer<float> buffer (2, settings.blockSize);
    juce::MidiBuffer midi;
    const auto& parameters = processor.getParameters();

    // A partial block at the end is dropped. The defaults give 60 * 60 * 48000 / 512 = 337500
    // blocks.
    const auto totalBlocks = (juce::int64) (settings.minutes * 60.0 * settings.rate / settings.blockSize);
    std::vector<float> awakeMicros, sleepingMicros;
    // Room for the case where no block sleeps, so this list never has to be moved during the run.
    awakeMicros.reserve ((size_t) totalBlocks);
    juce::int64 badSamples = 0, programChanges = 0, worstBlock = 0, worstLateBlock = 0;
    float peak = 0.0f, worstMicros = 0.0f, worstLateMicros = 0.0f;
    bool worstHadProgramChange = false;
    int worstMoves = 0;
    juce::int64 overBudget = 0;
    // Blocks after the first ten seconds, once every buffer has been touched at least once.
    const auto warmUpBlocks = (juce::int64) (10.0 * settings.rate / settings.blockSize);

    std::printf ("quarrick-soak: %.0f min of audio at %.0f Hz in blocks of %d, seed %lld\n",
                 settings.minutes, settings.rate, settings.blockSize, (long long) settings.seed);
    const auto start = std::chrono::steady_clock::now();

    for (juce::int64 block = 0; block < totalBlocks; ++block)
    {
        // Automation: now a single knob, now a burst on many; a program change about every 20 s.
        const int moves = random.nextInt (10) == 0 ? random.nextInt (parameters.size() + 1) : random.nextInt (2);
        // One block in ten draws a burst of up to as many moves as there are parameters; the
        // others make none or one. A parameter can be hit more than once, and values are
        // normalised to 0..1.
        for (int m = 0; m < moves; ++m)
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        // The chance per block is its length over 20 s, which keeps the average rate independent
        // of block size: 512 frames at 48 kHz give about 1 in 1875.
        const bool programChange = random.nextDouble() < settings.blockSize / (20.0 * settings.rate);
        if (programChange)
        {
            processor.applyFactoryProgram (random.nextInt (8));
            ++programChanges;
        }
        if (random.nextInt (5000) == 0)
            tempo.bpm = 60.0 + 120.0 * random.nextDouble();

        signal.fill (buffer);
        // Read before processing, which may change it: the block that wakes the engine counts as
        // asleep, the one that puts it to sleep as awake.
        const bool wasSleeping = processor.isSleeping();
        const auto before = threadMicros();
        processor.processBlock (buffer, midi);
        // Subtracted as double before narrowing: a float holds whole microseconds exactly only up
        // to about 16.8 s of CPU time.
        const auto micros = (float) (threadMicros() - before);
        (wasSleeping ? sleepingMicros : awakeMicros).push_back (micros);
        if (micros > worstMicros)
        {
            worstMicros = micros;
            worstBlock = block;
        }
        // A second maximum that leaves out the warm-up. It stays 0 when the run is no longer than
        // that.
        if (block >= warmUpBlocks && micros > worstLateMicros)
        {
            worstLateMicros = micros;
            worstLateBlock = block;
            worstHadProgramChange = programChange;
            worstMoves = moves;
        }
        if (micros > 1.0e6 * settings.blockSize / settings.rate)
            ++overBudget;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < settings.blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                // Finiteness is tested first because a NaN would pass the magnitude comparison.
                // Bad samples stay out of the peak, which therefore remains below 1.
                if (! std::isfinite (sample) || std::abs (sample) >= 1.0f)
                    ++badSamples;
                else
                    peak = std::max (peak, std::abs (sample));
            }
    }

    // Includes making the signal, the automation and the checks, so the speed factor printed below
    // is lower than the processor alone would reach.
    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto audioSeconds = (double) totalBlocks * settings.blockSize / settings.rate;
    const auto median = percentile (awakeMicros, 0.5);
    const auto budgetMicros = 1.0e6 * settings.blockSize / settings.rate;

    std::printf ("  blocks: %lld awake, %lld asleep; %lld program changes\n",
                 (long long) awakeMicros.size(), (long long) sleepingMicros.size(), (long long) programChanges);
    std::printf ("  awake block CPU time: median %.1f us, 99%% %.1f us, 99.9%% %.1f us, worst %.1f us (block %lld, at %.1f s)\n",
                 median, percentile (awakeMicros, 0.99), percentile (awakeMicros, 0.999), (double) worstMicros,
                 (long long) worstBlock, (double) worstBlock * settings.blockSize / settings.rate);
    // The guard avoids dividing by zero when no awake block was recorded.
    std::printf ("  after the first 10 s: worst %.1f us (at %.1f s, %d parameter moves%s), worst / median %.1f\n",
                 (double) worstLateMicros, (double) worstLateBlock * settings.blockSize / settings.rate, worstMoves,
                 worstHadProgramChange ? ", a program change" : "", median > 0.0 ? worstLateMicros / median : 0.0);
    std::printf ("  blocks over the real-time budget: %lld\n", (long long) overBudget);
    std::printf ("  sleeping block median %.2f us; real-time budget per block %.0f us\n",
                 percentile (sleepingMicros, 0.5), budgetMicros);
    std::printf ("  %.0f s of audio in %.1f s: %.0fx faster than real time\n", audioSeconds, wallSeconds, audioSeconds / wallSeconds);
    std::printf ("  output: peak %.4f, %lld samples non-finite or at or above magnitude 1 (%s)\n", (double) peak,
                 (long long) badSamples, badSamples == 0 ? "finite and bounded" : "FAULT");

    processor.releaseResources();
    return badSamples == 0 ? 0 : 1;
}
