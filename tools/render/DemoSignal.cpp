/*
 * Adds synthesised voices into one stereo buffer, then scales the mix to a fixed peak.
 * makeDemoSignal owns the buffer and lends it to Renderer, whose voices turn a start time into a
 * sample index and write through add, so they overlap freely. The plucks and the chord sum
 * DecayingSine partials, while the drums compute their waves directly. Scaling comes last because
 * the peak is known only once every voice is in.
 */
#include "DemoSignal.h"
#include <cmath>
#include <iterator>
#include <vector>

namespace quarrick::render
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double beatSeconds = 0.5; // 120 BPM
    constexpr float peakTarget = 0.5f;  // about -6 dBFS, leaving room for the wet signal

    // Note 69 is 440 Hz and 12 notes double it, so note 57 gives 220 Hz.
    double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    /** Small deterministic noise source, independent of any library's generator. */
    struct Noise
    {
        // Must never be zero: shifts and XORs would then return zero for good.
        uint32_t state = 0x9e3779b9u;

        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Maps the 32-bit state to -1 ... 1; 0x80000000 gives 0.
            return (float) state / 2147483648.0f - 1.0f;
        }
    };

    /** amplitude x exp(-decay x t) x sin(2 pi f t + phase), one sample at a time by rotating a phasor. */
    struct DecayingSine
    {
        DecayingSine (double hz, double decayPerSecond, double amplitude, double rate, double phase = 0.0)
            : re (amplitude * std::cos (phase)), im (amplitude * std::sin (phase))
        {
            // r is the level kept and w the angle turned per sample; a decay of 0 gives r = 1, a
            // sine that holds its level.
            const auto r = std::exp (-decayPerSecond / rate), w = twoPi * hz / rate;
            stepRe = r * std::cos (w);
            stepIm = r * std::sin (w);
        }

        double next() noexcept
        {
            const auto out = im;
            // The new re waits in a local because the next line still needs the old one.
            const auto nextRe = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = nextRe;
            return out;
        }

        double re, im, stepRe, stepIm;
    };

    struct Renderer
    {
        juce::AudioBuffer<float>& out;
        double rate;

        int toSample (double seconds) const { return (int) std::lround (seconds * rate); }

        // Drops samples outside the buffer, so a voice may run past its end.
        void add (int channel, int index, float value)
        {
            if (index >= 0 && index < out.getNumSamples())
                out.addSample (channel, index, value);
        }

        /** A plucked string: decaying harmonics, brighter ones dying faster. */
        void pluck (double start, int note, float gain, float pan)
        {
            const auto f = midiToHz (note);
            const int first = toSample (start), length = toSample (1.6);
            // Equal-power pan: the squares of both gains add up to gain squared. A pan of 0.3
            // gives 0.84 left and 0.55 right, times gain.
            const float left = gain * std::sqrt (1.0f - pan), right = gain * std::sqrt (pan);

            std::vector<DecayingSine> harmonics;
            // Harmonics stop short of half the sample rate, above which they would alias. At 8 kHz
            // the limit is 3600 Hz, so note 72 (523 Hz) keeps six.
            for (int k = 1; k <= 8 && f * k < 0.45 * rate; ++k)
                harmonics.emplace_back (f * k, 2.5 + 3.0 * k, 1.0 / k, rate);

            const auto pickStep = std::exp (-2000.0 / rate);
            double pick = 1.0; // soft pick attack, no click
            for (int i = 0; i < length; ++i)
            {
                double v = 0.0;
                for (auto& h : harmonics)
                    v += h.next();
                v *= 1.0 - pick;
                pick *= pickStep;
                add (0, first + i, (float) v * left);
                add (1, first + i, (float) v * right);
            }
        }

        void kick (double start, float gain)
        {
            const int first = toSample (start), length = toSample (0.6);
            double phase = 0.0;
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                const double f = 45.0 + 110.0 * std::exp (-t * 30.0);
                // The pitch falls from 155 Hz towards 45 Hz, so the phase is summed step by step;
                // sin (2 pi f t) with a changing f would sweep wrongly.
                phase += twoPi * f / rate;
                const auto v = (float) (std::sin (phase) * std::exp (-t * 7.0) * (1.0 - std::exp (-t * 3000.0)));
                add (0, first + i, v * gain);
                add (1, first + i, v * gain);
            }
        }

        void snare (double start, float gain)
        {
            // Each hit starts from the same seed, so its rattle is always the same.
            Noise noise;
            const int first = toSample (start), length = toSample (0.35);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                const auto body = (float) (std::sin (twoPi * 185.0 * t) * std::exp (-t * 25.0));
                const auto rattle = (float) (noise.next() * std::exp (-t * 14.0));
                const auto v = (0.6f * body + 0.5f * rattle) * (float) (1.0 - std::exp (-t * 3000.0));
                add (0, first + i, v * gain);
                add (1, first + i, v * gain);
            }
        }

        /** A slow pad: detuned partials, slightly different in each channel for width. */
        void chord (double start, double holdSeconds, std::initializer_list<int> notes, float gain)
        {
            constexpr double attackSeconds = 0.35, releaseSeconds = 0.7;
            const int first = toSample (start);
            // A hold of 2.5 s makes 3.2 s in all, so a chord begun at 2.5 s ends at 5.7 s.
            const int length = toSample (holdSeconds + releaseSeconds);
            // Shifts only the octave partial, flat on the left and sharp on the right: about 877
            // and 883 Hz for note 69.
            const double detune[2] = { 0.9965, 1.0035 };

            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<DecayingSine> partials;
                for (auto note : notes)
                {
                    const auto f = midiToHz (note);
                    partials.emplace_back (f, 0.0, 1.0, rate);
                    partials.emplace_back (f * detune[ch] * 2.0, 0.0, 0.3, rate);
                    partials.emplace_back (f * 3.0, 0.0, 0.12, rate, (double) ch);
                }

                for (int i = 0; i < length; ++i)
                {
                    const double t = i / rate;
                    double envelope = std::min (1.0, t / attackSeconds);
                    if (t > holdSeconds)
                        envelope *= std::max (0.0, 1.0 - (t - holdSeconds) / releaseSeconds);
                    // Squaring softens both ramps near silence: halfway through the attack or the
                    // release the level is 0.25, not 0.5.
                    envelope *= envelope;

                    double v = 0.0;
                    for (auto& p : partials)
                        v += p.next();
                    add (ch, first + i, (float) (v * envelope) * gain);
                }
            }
        }
    };
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRateHz)
{
    // Zero, negative and NaN rates all fail this test and become 48 kHz.
    const auto rate = sampleRateHz > 0.0 ? sampleRateHz : 48000.0;
    juce::AudioBuffer<float> out (2, (int) std::lround (demoLengthSeconds * rate));
    out.clear();

    Renderer r { out, rate };

    // One bar of eighth-note plucks in A minor, alternating sides.
    constexpr int melody[] = { 57, 64, 69, 72, 71, 67, 64, 62 };
    for (int i = 0; i < (int) std::size (melody); ++i)
        r.pluck (i * beatSeconds * 0.5, melody[i], 0.5f, i % 2 == 0 ? 0.3f : 0.7f);

    r.kick (0.0, 0.8f);
    r.snare (2.0 * beatSeconds, 0.45f);
    r.kick (3.0 * beatSeconds, 0.7f);

    // Am9 from beat 5, held for two and a half seconds, then silence.
    r.chord (5.0 * beatSeconds, 2.5, { 45, 52, 60, 64, 67, 71 }, 0.12f);

    // One gain for both channels keeps the stereo balance; a peak of 0.8 would be scaled by 0.625.
    const auto peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (peakTarget / peak);
    return out;
}
} // namespace quarrick::render
