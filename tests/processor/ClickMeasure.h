#pragma once

// Hearing clicks from outside: a signal with nothing above 4 kHz goes through the effect while a
// control changes between blocks, and whatever lands above 8 kHz in 1 ms windows around the change
// is compared with the same run without the change. Header only, on juce_audio_basics, so the
// in-process tests and the host tests (which load the built bundle) measure alike.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick::test::clicks
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double bandTopHz = 4000.0;    // the input has nothing above this
constexpr double listenFromHz = 8000.0; // what lands above this is the click
constexpr double windowSeconds = 0.001;

// What a move may add above the louder of the steady runs, and the bypass crossfade's limit.
constexpr double allowedExcessDb = 3.0;
constexpr double bypassLimitDb = -70.0;
// A program change moves every control at once. For a few tens of milliseconds after it what the
// old program still holds (its pre-delay line and tail, made with its drive) comes out through the
// new program's wider high cut: up to 10 dB above what either program sounds like on its own, some
// 55 dB below the tone. A click would stand far above that.
constexpr double allowedProgramExcessDb = 10.0;

/** A 440 Hz tone at -12 dBFS and noise at about -24 dBFS RMS made of sines between 60 Hz and 4 kHz,
    different on each side, faded in over 50 ms so that the start itself does not click. */
inline juce::AudioBuffer<float> toneAndNoise (double rate, int numSamples, int numChannels = 2)
{
    constexpr int partials = 160;
    const double toneAmplitude = std::pow (10.0, -12.0 / 20.0);
    const double noiseAmplitude = std::pow (10.0, -24.0 / 20.0) * std::sqrt (2.0 / partials);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    std::vector<double> sum ((size_t) numSamples);
    juce::Random random (1234);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
            sum[(size_t) i] = toneAmplitude * std::sin (twoPi * 440.0 * i / rate);

        for (int k = 0; k < partials; ++k)
        {
            // A rotating phasor per partial: exact enough over seconds, far cheaper than sin.
            const double hz = 60.0 + (bandTopHz - 60.0) * random.nextDouble();
            const double phase = twoPi * random.nextDouble();
            const double step = twoPi * hz / rate;
            double re = std::cos (phase), im = std::sin (phase);
            const double c = std::cos (step), s = std::sin (step);
            for (int i = 0; i < numSamples; ++i)
            {
                sum[(size_t) i] += noiseAmplitude * im;
                const double nextRe = re * c - im * s;
                im = re * s + im * c;
                re = nextRe;
            }
        }

        const int fade = (int) (0.05 * rate);
        for (int i = 0; i < numSamples; ++i)
        {
            const double gain = i < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade) : 1.0;
            buffer.setSample (ch, i, (float) (gain * sum[(size_t) i]));
        }
    }
    return buffer;
}

/** Sixteenth-order Butterworth high-pass at 8 kHz, in double: about 96 dB down at 4 kHz. */
class HighBand
{
public:
    explicit HighBand (double rate)
    {
        constexpr int order = 16;
        const double k = std::tan (juce::MathConstants<double>::pi * listenFromHz / rate);
        for (int s = 0; s < order / 2; ++s)
        {
            const double q = 1.0 / (2.0 * std::cos (juce::MathConstants<double>::pi * (2.0 * s + 1.0) / (2.0 * order)));
            const double norm = 1.0 / (1.0 + k / q + k * k);
            auto& b = sections[(size_t) s];
            b.b0 = norm;
            b.b1 = -2.0 * norm;
            b.b2 = norm;
            b.a1 = 2.0 * (k * k - 1.0) * norm;
            b.a2 = (1.0 - k / q + k * k) * norm;
        }
    }

    double process (double x) noexcept
    {
        for (auto& b : sections)
        {
            const double y = b.b0 * x + b.z1;
            b.z1 = b.b1 * x - b.a1 * y + b.z2;
            b.z2 = b.b2 * x - b.a2 * y;
            x = y;
        }
        return x;
    }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    };
    std::array<Biquad, 8> sections {};
};

/** RMS above 8 kHz of every 1 ms window, both channels together, in dBFS (-200 for silence). */
inline std::vector<double> highBandWindowsDb (const juce::AudioBuffer<float>& output, double rate)
{
    const int window = std::max (1, (int) std::lround (windowSeconds * rate));
    const int numWindows = output.getNumSamples() / window;
    std::vector<double> energy ((size_t) numWindows, 0.0);
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        HighBand filter (rate);
        const auto* x = output.getReadPointer (ch);
        for (int i = 0; i < numWindows * window; ++i)
        {
            const double y = filter.process (x[i]);
            energy[(size_t) (i / window)] += y * y;
        }
    }
    std::vector<double> db ((size_t) numWindows);
    for (size_t w = 0; w < db.size(); ++w)
    {
        const double ms = energy[w] / (window * std::max (1, output.getNumChannels()));
        db[w] = ms > 1.0e-20 ? 10.0 * std::log10 (ms) : -200.0;
    }
    return db;
}

/** The loudest window between two times, in dBFS. */
inline double loudestWindowDb (const std::vector<double>& windowsDb, double fromSeconds, double toSeconds)
{
    double loudest = -200.0;
    const auto first = (size_t) std::max (0.0, std::floor (fromSeconds / windowSeconds));
    const auto last = std::min (windowsDb.size(), (size_t) std::ceil (toSeconds / windowSeconds));
    for (auto w = first; w < last; ++w)
        loudest = std::max (loudest, windowsDb[w]);
    return loudest;
}

/** Loudest window of any channel's plain level (not band-limited), in dBFS. */
inline double loudestLevelDb (const juce::AudioBuffer<float>& output, int fromSample, int toSample)
{
    float peak = 0.0f;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = std::max (0, fromSample); i < std::min (toSample, output.getNumSamples()); ++i)
            peak = std::max (peak, std::abs (output.getSample (ch, i)));
    return peak > 0.0f ? 20.0 * std::log10 (peak) : -200.0;
}

/** Renders input through `process` in blocks of blockSize; before each block `beforeBlock` gets the
    block's first sample and may move controls, as a host does between blocks. */
inline juce::AudioBuffer<float> renderInBlocks (const juce::AudioBuffer<float>& input, int blockSize,
                                                const std::function<void (int startSample)>& beforeBlock,
                                                const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    auto output = input;
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, input.getNumSamples() - start);
        block.setSize (input.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        if (beforeBlock)
            beforeBlock (start);
        process (block);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    return output;
}

/** How a control moves: at once at `atSeconds`, or in a straight line over `sweepSeconds`. */
struct Move
{
    double atSeconds = 1.2;
    double sweepSeconds = 0.0;

    /** Where the control stands, 0 (from) to 1 (to), for a block starting at t. */
    double progress (double t) const noexcept
    {
        if (t < atSeconds)
            return 0.0;
        return sweepSeconds <= 0.0 ? 1.0 : std::min (1.0, (t - atSeconds) / sweepSeconds);
    }

    /** The span a click would fall in: from the move to 150 ms after it ends. */
    double listenFrom() const noexcept { return atSeconds; }
    double listenTo() const noexcept { return atSeconds + sweepSeconds + 0.15; }
};

/** The burst with the move, and the louder of the two steady runs (held at from and at to). */
struct ClickFigures
{
    double burstDb = -200.0, steadyDb = -200.0;
    /** The moving run's own loudest window from 50 to 150 ms after the move ends. */
    double settledDb = -200.0;
    double excessDb() const noexcept { return burstDb - steadyDb; }
    /** Against the steady runs and the moving run once settled: for moves of many controls at once,
        whose in-between states and carried-over tails sound like neither end. */
    double excessOverSettledDb() const noexcept { return burstDb - std::max (steadyDb, settledDb); }
};

/** One instance of the effect under test, and how a control moves on it: `set` gets 0 ... 1 for
    from ... to before each block. */
struct Subject
{
    std::function<void (double where)> set;
    std::function<void (juce::AudioBuffer<float>&)> process;
};

/** Three renders of the same input, each on a fresh subject: held at from, held at to, and moving. */
inline ClickFigures measureMove (const juce::AudioBuffer<float>& input, double rate, int blockSize, const Move& move,
                                 const std::function<Subject()>& makeSubject)
{
    const auto render = [&] (const std::function<double (double)>& where) {
        auto subject = makeSubject();
        return renderInBlocks (
            input, blockSize, [&] (int start) { subject.set (where (start / rate)); }, subject.process);
    };

    const auto held0 = highBandWindowsDb (render ([] (double) { return 0.0; }), rate);
    const auto held1 = highBandWindowsDb (render ([] (double) { return 1.0; }), rate);
    const auto moving = highBandWindowsDb (render ([&] (double t) { return move.progress (t); }), rate);

    ClickFigures f;
    f.burstDb = loudestWindowDb (moving, move.listenFrom(), move.listenTo());
    f.steadyDb = std::max (loudestWindowDb (held0, move.listenFrom(), move.listenTo()),
                           loudestWindowDb (held1, move.listenFrom(), move.listenTo()));
    const auto moveEnds = move.atSeconds + move.sweepSeconds;
    f.settledDb = loudestWindowDb (moving, moveEnds + 0.05, moveEnds + 0.15);
    return f;
}
} // namespace quarrick::test::clicks
