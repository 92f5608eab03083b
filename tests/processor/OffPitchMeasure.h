#pragma once

// Hearing warped echoes from outside: a tone (or a chord of harmonics of one fundamental) plays
// through the effect while a setting changes, and whatever lands away from the input's harmonics is
// measured in short windows. A slowed, sped-up, stalled or reversed echo of the tone lies off its
// pitch; an echo that only changes its time or level stays on it. Header only, on
// juce_audio_basics, so the in-process tests and the host tests measure alike.
//
// Windows of 20 ms (W), each analysed over 4096 frames at 48 kHz (85 ms) with a four-term
// Blackman-Harris window (sidelobes 92 dB down, so the tone's own leakage stays below -100 dBFS).
// The band kept around each harmonic up to 8 kHz is +-100 cents (N), and never narrower than that
// window's main lobe (+-4 bins, 47 Hz): at 440 Hz it spans 393 to 487 Hz. A shift of a semitone or
// more is counted in full; the glide of a tempo ramp (120 to 140 BPM over 4 s bends by 31 cents)
// stays inside. Above 8 kHz the click measure listens (ClickMeasure.h).

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>

namespace quarrick::test::pitch
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double windowSeconds = 0.02;
constexpr double bandCents = 100.0;
constexpr double topHz = 8000.0;
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;

/** 440 Hz at -12 dBFS, or the chord 440, 660 and 1100 Hz (220 Hz x 2, 3 and 5) at -18 dBFS each,
    on both sides, faded in over 200 ms so that the onset stays inside the band. */
inline juce::AudioBuffer<float> harmonicTone (double rate, int numSamples, bool chord = false)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const int fade = (int) (0.2 * rate);
    const double amplitude = std::pow (10.0, (chord ? -18.0 : -12.0) / 20.0);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        double x = chord ? std::sin (twoPi * 440.0 * t) + std::sin (twoPi * 660.0 * t) + std::sin (twoPi * 1100.0 * t)
                         : std::sin (twoPi * 440.0 * t);
        if (i < fade)
            x *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade);
        buffer.setSample (0, i, (float) (amplitude * x));
        buffer.setSample (1, i, (float) (amplitude * x));
    }
    return buffer;
}

inline double fundamentalOf (bool chord) { return chord ? 220.0 : 440.0; }

/** Off-pitch level of every 20 ms window of a stereo output, both channels together, in dBFS. */
class OffPitchMeter
{
public:
    OffPitchMeter (double sampleRate, double fundamentalHz) : rate (sampleRate), hop ((int) std::lround (windowSeconds * sampleRate))
    {
        taper.resize ((size_t) fftSize);
        double sumSquares = 0.0;
        for (int i = 0; i < fftSize; ++i)
        {
            const double p = twoPi * (i + 0.5) / fftSize;
            taper[(size_t) i] = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2.0 * p) - 0.01168 * std::cos (3.0 * p);
            sumSquares += taper[(size_t) i] * taper[(size_t) i];
        }
        // Parseval over the one-sided spectrum, as a mean square of the windowed signal.
        scale = 2.0 / ((double) fftSize * sumSquares);

        const double binHz = rate / fftSize;
        const double lobeHz = 4.0 * binHz;
        offPitch.assign ((size_t) fftSize / 2, true);
        for (int k = 0; k < fftSize / 2; ++k)
        {
            const double hz = k * binHz;
            if (hz > topHz || hz < 20.0)
            {
                offPitch[(size_t) k] = false; // below hearing, or the click measure's
                continue;
            }
            const int harmonic = std::max (1, (int) std::lround (hz / fundamentalHz));
            for (int h = std::max (1, harmonic - 1); h <= harmonic + 1; ++h)
            {
                const double centre = h * fundamentalHz;
                const double half = std::max (lobeHz, centre * (std::pow (2.0, bandCents / 1200.0) - 1.0));
                if (std::abs (hz - centre) <= half)
                    offPitch[(size_t) k] = false;
            }
        }

        data.resize ((size_t) fftSize);
        twiddles.resize ((size_t) fftSize / 2);
        for (int k = 0; k < fftSize / 2; ++k)
            twiddles[(size_t) k] = std::polar (1.0, -twoPi * k / fftSize);
    }

    /** One level per window whose analysis frame lies inside the output. */
    std::vector<double> windowsDb (const juce::AudioBuffer<float>& output)
    {
        const int length = output.getNumSamples();
        const auto* left = output.getReadPointer (0);
        const auto* right = output.getReadPointer (std::min (1, output.getNumChannels() - 1));
        std::vector<double> db;
        for (int w = 0; w * hop + hop / 2 + fftSize / 2 <= length; ++w)
        {
            // Both sides in one transform: left as the real part, right as the imaginary part.
            const int start = w * hop + hop / 2 - fftSize / 2;
            for (int i = 0; i < fftSize; ++i)
            {
                const int n = start + i;
                const double g = taper[(size_t) i];
                data[(size_t) i] = n >= 0 ? std::complex<double> (g * left[n], g * right[n]) : 0.0;
            }
            transform();
            double sum = 0.0;
            for (int k = 1; k < fftSize / 2; ++k)
                if (offPitch[(size_t) k])
                {
                    const auto a = data[(size_t) k], b = std::conj (data[(size_t) (fftSize - k)]);
                    sum += 0.25 * (std::norm (a + b) + std::norm (a - b));
                }
            const double meanSquare = 0.5 * sum * scale;
            db.push_back (meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0);
        }
        return db;
    }

    int windowOf (double seconds) const { return (int) std::floor (seconds * rate / hop); }
    double secondsOf (int window) const { return (window + 0.5) * hop / rate; }

private:
    /** In-place radix-2 FFT of data. */
    void transform()
    {
        for (int i = 1, j = 0; i < fftSize; ++i)
        {
            int bit = fftSize >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (data[(size_t) i], data[(size_t) j]);
        }
        for (int length = 2; length <= fftSize; length <<= 1)
        {
            const int stride = fftSize / length;
            for (int i = 0; i < fftSize; i += length)
                for (int k = 0; k < length / 2; ++k)
                {
                    const auto u = data[(size_t) (i + k)];
                    const auto v = data[(size_t) (i + k + length / 2)] * twiddles[(size_t) (k * stride)];
                    data[(size_t) (i + k)] = u + v;
                    data[(size_t) (i + k + length / 2)] = u - v;
                }
        }
    }

    double rate;
    int hop;
    double scale = 1.0;
    std::vector<double> taper;
    std::vector<bool> offPitch;
    std::vector<std::complex<double>> twiddles, data;
};

/** Energy of the windows [from, to) against the same windows of another run, in dB. */
inline double energyRatioDb (const std::vector<double>& a, const std::vector<double>& b, int from, int to)
{
    double ea = 0.0, eb = 0.0;
    for (int w = std::max (0, from); w < std::min ({ to, (int) a.size(), (int) b.size() }); ++w)
    {
        ea += std::pow (10.0, a[(size_t) w] / 10.0);
        eb += std::pow (10.0, b[(size_t) w] / 10.0);
    }
    return 10.0 * std::log10 (std::max (ea, 1.0e-30) / std::max (eb, 1.0e-30));
}
} // namespace quarrick::test::pitch

namespace quarrick::test::pitch
{
// The reference is the same input held at the new setting from the start, or, where louder, held
// at the old one: after a change the line and the reverb still hold what the old setting made.
// The bound: every window within 3 dB of the reference (or below -80 dBFS, 68 dB under the tone),
// but for the change itself and its echoes, each allowed 60 ms after the change that makes it and
// widened on both sides by the analysis frame's reach (30 ms, where its taper falls below a tenth).
// The echoes must decay as the delay's feedback sets, and what the change and its echoes leave in
// the reverb as the reverb's decay time sets: 60 dB in T60, from 3 dB above the span's loudest window.
// The change itself stays below -42 dBFS, 30 dB under the tone: a crossfade between two taps of
// the same tone moves little energy off its pitch, while playing the line at another speed moves it all.
constexpr double allowedDb = 3.0;
constexpr double floorDb = -80.0;
constexpr double changeSpanSeconds = 0.06;
constexpr double reachSeconds = 0.03;
constexpr double changeCeilingDb = -42.0;

/** When a row changes and where its echoes come back. */
struct ChangeTimes
{
    double first = 0.0, last = 0.0; // seconds into the render
    double echoSeconds = 0.0;       // the new delay time; 0 when nothing echoes
    double echoOffset = 0.0;        // a pre-delay the echoes pass on their way out
    double feedback = 0.0;
    double reverbSeconds = 0.55; // T60 of the reverb after the change
};

struct Verdict
{
    double changeDb = -200.0;      // the loudest window of the change itself
    double worstExcessDb = -200.0; // elsewhere, above what the bound allows
    double worstEchoExcessDb = -200.0;
    double worstAt = 0.0; // seconds, of the worst excess of either kind
    bool ok (double ceilingDb = changeCeilingDb) const noexcept
    {
        return changeDb <= ceilingDb && worstExcessDb <= 0.0 && worstEchoExcessDb <= 0.0;
    }
};

inline Verdict judge (const std::vector<double>& changed, const std::vector<double>& reference, const OffPitchMeter& meter,
                      const ChangeTimes& c)
{
    Verdict v;
    const auto spanEnd = [] (double last) { return last + changeSpanSeconds + reachSeconds; };
    const auto inSpan = [&] (double t, double from, double last) { return t >= from - reachSeconds && t <= spanEnd (last); };
    // Span 0 is the change, span k its k-th echo: the loudest window of each, and where it ends.
    std::vector<double> spanPeak (1, -200.0), spanAllowed (1, -200.0), spanEnds (1, spanEnd (c.last));
    const double perSecondDb = -60.0 / std::max (0.05, c.reverbSeconds);
    const int count = (int) std::min (changed.size(), reference.size());
    for (int w = std::max (0, meter.windowOf (c.first - reachSeconds)); w < count; ++w)
    {
        const double t = meter.secondsOf (w);
        double allowed = std::max (reference[(size_t) w] + allowedDb, floorDb);
        for (size_t k = 0; k < spanPeak.size(); ++k)
            if (spanEnds[k] < t)
                allowed = std::max (allowed, spanPeak[k] + allowedDb + (t - spanEnds[k]) * perSecondDb);

        int span = inSpan (t, c.first, c.last) ? 0 : -1;
        for (int k = 1; span < 0 && c.echoSeconds > 0.0 && c.first + k * c.echoSeconds - reachSeconds <= t; ++k)
            if (inSpan (t, c.first + k * c.echoSeconds + c.echoOffset, c.last + k * c.echoSeconds + c.echoOffset))
                span = k;
        if (span >= 0)
        {
            if ((size_t) span >= spanPeak.size())
            {
                spanPeak.resize ((size_t) span + 1, -200.0);
                spanAllowed.resize (spanPeak.size(), -200.0);
                spanEnds.resize (spanPeak.size(), 0.0);
            }
            spanPeak[(size_t) span] = std::max (spanPeak[(size_t) span], changed[(size_t) w]);
            spanAllowed[(size_t) span] = std::max (spanAllowed[(size_t) span], allowed);
            spanEnds[(size_t) span] = spanEnd (c.last + span * c.echoSeconds + (span > 0 ? c.echoOffset : 0.0));
            continue;
        }

        if (changed[(size_t) w] - allowed > v.worstExcessDb)
        {
            v.worstExcessDb = changed[(size_t) w] - allowed;
            v.worstAt = t;
        }
    }

    // Each echo of the change is the change again, one more time round the loop.
    v.changeDb = spanPeak[0];
    const double perRepeatDb = 20.0 * std::log10 (std::max (c.feedback, 1.0e-6));
    for (size_t k = 1; k < spanPeak.size(); ++k)
    {
        const double allowed = std::max (spanAllowed[k], v.changeDb + (double) k * perRepeatDb + allowedDb);
        if (spanPeak[k] - allowed > v.worstEchoExcessDb)
        {
            v.worstEchoExcessDb = spanPeak[k] - allowed;
            if (v.worstEchoExcessDb > v.worstExcessDb)
                v.worstAt = c.first + (double) k * c.echoSeconds;
        }
    }
    return v;
}

/** Window by window, the louder of two runs. */
inline std::vector<double> louder (std::vector<double> a, const std::vector<double>& b)
{
    for (size_t w = 0; w < std::min (a.size(), b.size()); ++w)
        a[w] = std::max (a[w], b[w]);
    return a;
}

/** The reverb's decay time at a room size. */
inline double reverbSeconds (double size) { return std::max (0.05, 0.55 + 8.45 * size * size); }

/** How far (in frames) the echo in `heard` sits after the one in `reference`: the lag within
    +-maxLag that best matches reference[from, to) (both channels), and how well it matches (0 to 1). */
inline std::pair<int, double> echoLag (const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& reference, int from,
                                       int to, int maxLag)
{
    int bestLag = 0;
    double best = -1.0;
    double energyRef = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            energyRef += (double) reference.getSample (ch, i) * reference.getSample (ch, i);
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double dot = 0.0, energyHeard = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
            {
                const int j = juce::jlimit (0, heard.getNumSamples() - 1, i + lag);
                dot += (double) reference.getSample (ch, i) * heard.getSample (ch, j);
                energyHeard += (double) heard.getSample (ch, j) * heard.getSample (ch, j);
            }
        const double match = dot / std::sqrt (std::max (1.0e-30, energyRef * energyHeard));
        if (match > best)
        {
            best = match;
            bestLag = lag;
        }
    }
    return { bestLag, best };
}
} // namespace quarrick::test::pitch
