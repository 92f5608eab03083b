#pragma once

#include <juce_dsp/juce_dsp.h>
#include "dsp/simd/SimdBatch.h"

namespace quarrick
{
/** At rest the filter's states jump two samples at once, s'' - s = d s + p x0 + q x1: the loop
    waits for one short recurrence per pair instead of two long ones. The difference keeps the
    precision of states whose poles lie close to 1. Near Nyquist the jump is as close to the exact
    filter as the per-sample sums are, but both lose bits there, differently. */
struct CutFilterPairs
{
    using Floats = simd::Floats<simd::Baseline>;

    Floats d11 = Floats (0.0f), d12 = Floats (0.0f), d21 = Floats (0.0f), d22 = Floats (0.0f);
    Floats p1 = Floats (0.0f), p2 = Floats (0.0f), q1 = Floats (0.0f), q2 = Floats (0.0f);
    /** The same for both states in one register, s1 in lanes 0 and 1, s2 in 2 and 3: the own
        state's factor, the other's, and the two inputs'. */
    Floats own = Floats (0.0f), other = Floats (0.0f), first = Floats (0.0f), second = Floats (0.0f);
    /** Off above g = 8 (20.3 kHz at 44.1 kHz, 22.1 at 48), where either form's rounding reaches
        -105 to -93 dBFS and the jump would move the output from the per-sample one as far. */
    bool enabled = false;

    /** For the resting coefficients, as the filter's lanes hold them. */
    void update (float g, float feedback, float h) noexcept;
};

/** The state-variable filter's sums on both channels at once: lane 0 left, lane 1 right. Loops
    that fuse the filter with other per-sample steps take a copy from CutFilter::lanes() and hand
    it back with CutFilter::keep(). */
struct CutFilterLanes
{
    using Floats = simd::Floats<simd::Baseline>;
    using Lanes = xsimd::batch<std::uint32_t, simd::Baseline>;

    Floats g = Floats (0.0f), feedback = Floats (0.0f), h = Floats (0.0f), s1 = Floats (0.0f), s2 = Floats (0.0f);
    float r2 = 0.0f;

    /** While the cut-off glides: g and h for each sample of the current chunk, else nullptr. */
    const float* rampG = nullptr;
    const float* rampH = nullptr;

    // A pair whose first sample ended the last block: its starting states and first input.
    bool pending = false;
    Floats pendingS1 = Floats (0.0f), pendingS2 = Floats (0.0f), pendingX = Floats (0.0f);

    // The sums and order of juce::dsp::StateVariableTPTFilter::processSample.
    template <bool highpass>
    QUARRICK_SIMD_INLINE Floats process (Floats x) noexcept
    {
        const auto yHP = h * (x - s1 * feedback - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return highpass ? yHP : yLP;
    }

    /** Sample i of the chunk, with that sample's coefficients when the cut-off glides. */
    template <bool highpass, bool gliding>
    QUARRICK_SIMD_INLINE Floats processAt (int i, Floats x) noexcept
    {
        if constexpr (gliding)
        {
            g = Floats (rampG[i]);
            feedback = Floats (rampG[i] + r2);
            h = Floats (rampH[i]);
        }
        return process<highpass> (x);
    }

    /** Samples i ... n - 1 at rest: in (i) gives sample i (called once for each, in order), out (i, y)
        takes its output, which is process()'s. A pair starts at the first sound that meets silent
        states, and a pair cut by the end of a block ends in the next, so where blocks and silences
        fall changes nothing. With oneRegister both states ride in one register along a run of
        pairs: fewer products and registers, one step more on the recurrence; the same bits. */
    template <bool highpass, bool oneRegister, typename In, typename Out>
    QUARRICK_SIMD_INLINE void processResting (const CutFilterPairs& pairs, int i, int n, In&& in, Out&& out) noexcept
    {
        // Locals, so that the outputs' stores cannot make the compiler reload them.
        const auto c = pairs;
        if (pending && i < n)
        {
            const auto x1 = in (i);
            out (i, process<highpass> (x1));
            jump (c, pendingS1, pendingS2, pendingX, x1);
            pending = false;
            ++i;
        }
        if (! c.enabled)
        {
            for (; i < n; ++i)
                out (i, process<highpass> (in (i)));
            return;
        }
        // Lanes 2 and 3 of the inputs and states are zero.
        const auto zero = Floats (0.0f);
        const auto lowHalf = Floats { 1.0f, 1.0f, 0.0f, 0.0f } != zero;
        const auto swapHalves = [] (Floats x) noexcept { return xsimd::swizzle (x, xsimd::batch_constant<Lanes, 2, 3, 0, 1> {}); };
        const auto twice = [] (Floats x) noexcept { return xsimd::swizzle (x, xsimd::batch_constant<Lanes, 0, 1, 0, 1> {}); };
        bool packed = false;
        Floats both = zero;
        const auto unpack = [&]() noexcept {
            if (! packed)
                return;
            s1 = xsimd::select (lowHalf, both, zero);
            s2 = xsimd::select (lowHalf, swapHalves (both), zero);
            packed = false;
        };
        while (i < n)
        {
            const auto x0 = in (i);
            if (packed ? xsimd::all ((both == zero) && (x0 == zero)) : silentWith (x0))
            {
                unpack();
                out (i, process<highpass> (x0));
                ++i;
                continue;
            }
            if (i + 1 == n)
            {
                unpack();
                pendingS1 = s1;
                pendingS2 = s2;
                pendingX = x0;
                pending = true;
                out (i, process<highpass> (x0));
                return;
            }
            const auto x1 = in (i + 1);
            if constexpr (! oneRegister)
            {
                const auto start1 = s1, start2 = s2;
                out (i, process<highpass> (x0));
                out (i + 1, process<highpass> (x1));
                jump (c, start1, start2, x0, x1);
                i += 2;
                continue;
            }
            if (! packed)
                both = xsimd::select (lowHalf, s1, twice (s2));
            packed = true;
            // Each state's lanes 0 and 1 are the true ones; the outputs read only those.
            const auto swapped = swapHalves (both);
            s1 = both;
            s2 = swapped;
            out (i, process<highpass> (x0));
            out (i + 1, process<highpass> (x1));
            // As jump(), s2's two products summed the other way round, which gives the same sum.
            both = (both + (c.first * twice (x0) + c.second * twice (x1))) + (c.own * both + c.other * swapped);
            i += 2;
        }
        unpack();
    }

    /** Samples 0 ... n - 1 of a chunk: while gliding, those before restsFrom (all while it is -1)
        with each sample's coefficients, then the rest at rest; in and out as processResting takes them. */
    template <bool highpass, bool gliding, bool oneRegister = false, typename In, typename Out>
    QUARRICK_SIMD_INLINE void processChunk (const CutFilterPairs& pairs, int n, int restsFrom, In&& in, Out&& out) noexcept
    {
        if constexpr (gliding)
        {
            pending = false;
            const int glidingSamples = restsFrom < 0 ? n : restsFrom;
            for (int i = 0; i < glidingSamples; ++i)
                out (i, processAt<highpass, true> (i, in (i)));
            if (restsFrom < 0)
                return;
        }
        else
            restsFrom = 0;
        processResting<highpass, oneRegister> (pairs, restsFrom, n, in, out);
    }

    QUARRICK_SIMD_INLINE void jump (const CutFilterPairs& c, Floats start1, Floats start2, Floats x0, Floats x1) noexcept
    {
        // The input's share joins the state first: off the recurrence, which is then one product and two sums.
        s1 = (start1 + (c.p1 * x0 + c.q1 * x1)) + (c.d11 * start1 + c.d12 * start2);
        s2 = (start2 + (c.p2 * x0 + c.q2 * x1)) + (c.d21 * start1 + c.d22 * start2);
    }

    /** Both states and the input are zero (of either sign) in every lane. */
    QUARRICK_SIMD_INLINE bool silentWith (Floats x) const noexcept
    {
        const auto zero = Floats (0.0f);
        return xsimd::all ((s1 == zero) && (s2 == zero) && (x == zero));
    }
};

/** The low-cut (high-pass) or high-cut (low-pass) state-variable filter of the wet path. */
class CutFilter
{
public:
    explicit CutFilter (juce::dsp::StateVariableTPTFilterType type);

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Takes a cut-off that differs from the last one by more than 1e-6, kept below Nyquist: the
        first after prepare at once, later ones in a 20 ms linear glide of the filter's g. */
    void setCutoffHz (float cutoffHz) noexcept;

    /** Samples per chunk of the glide's coefficients. */
    static constexpr int rampChunk = 64;

    /** For a fused loop, before each chunk of up to rampChunk samples: advances the glide over the
        chunk and returns its per-sample g and h (nullptr when the cut-off is at rest), for
        CutFilterLanes::rampG and rampH. */
    struct Ramp
    {
        const float* g = nullptr;
        const float* h = nullptr;
        /** Where the glide arrives in this chunk: the first sample at its target; -1 while it goes on. */
        int restsFrom = -1;
    };
    Ramp glide (int numSamples) noexcept;

    bool isHighpass() const noexcept { return type == juce::dsp::StateVariableTPTFilterType::highpass; }

    /** Filters the first numChannels (1 or 2) of buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** Filters source into destination (which may be the same buffer). */
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                  int numChannels, int numSamples) noexcept;

    /** process() from source into destination, calling alongside (i) at every sample i: a short
        recurrence of other work rides in the slack of the filter's own. */
    template <typename Alongside>
    void process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                  int numChannels, int numSamples, Alongside&& alongside) noexcept
    {
        numChannels = std::min ({ numChannels, 2, source.getNumChannels(), destination.getNumChannels() });
        const auto* const* in = source.getArrayOfReadPointers();
        auto* const* out = destination.getArrayOfWritePointers();

        if (numChannels == 2)
            isHighpass() ? processChannels<true, 2> (in, out, numSamples, alongside) : processChannels<false, 2> (in, out, numSamples, alongside);
        else if (numChannels == 1)
            isHighpass() ? processChannels<true, 1> (in, out, numSamples, alongside) : processChannels<false, 1> (in, out, numSamples, alongside);
        else
            for (int i = 0; i < numSamples; ++i)
                alongside (i);
    }

    /** Coefficients and states for a fused loop; glide() then steps the coefficients chunk by chunk. */
    CutFilterLanes lanes() const noexcept { return current; }
    /** The jump at rest, for CutFilterLanes::processResting (glide() updates it when a glide arrives). */
    const CutFilterPairs& pairs() const noexcept { return restingPairs; }
    /** Takes back the states (and the coefficients a glide left) that a fused loop has advanced. */
    void keep (const CutFilterLanes& advanced) noexcept
    {
        current.s1 = advanced.s1;
        current.s2 = advanced.s2;
        current.g = advanced.g;
        current.feedback = advanced.feedback;
        current.h = advanced.h;
        current.pending = advanced.pending;
        current.pendingS1 = advanced.pendingS1;
        current.pendingS2 = advanced.pendingS2;
        current.pendingX = advanced.pendingX;
    }

private:
    void updateCoefficients() noexcept;
    void setG (float g) noexcept;
    template <bool highpass, int numChannels, typename Alongside>
    void processChannels (const float* const* source, float* const* destination, int numSamples, Alongside& alongside) noexcept
    {
        // Both channels' recurrences in the lanes of one register: the loop runs at the latency of one.
        auto lanes = current;
        for (int start = 0; start < numSamples; start += rampChunk)
        {
            const int n = std::min (rampChunk, numSamples - start);
            const auto ramp = glide (n);
            if (ramp.g != nullptr)
            {
                lanes.rampG = ramp.g;
                lanes.rampH = ramp.h;
                processChunk<highpass, numChannels, true> (lanes, restingPairs, source, destination, start, n, ramp.restsFrom, alongside);
            }
            else
                processChunk<highpass, numChannels, false> (lanes, restingPairs, source, destination, start, n, 0, alongside);
        }
        keep (lanes);
    }

    // restsFrom: where a glide that arrives in the chunk rests; -1 while it goes on.
    template <bool highpass, int numChannels, bool gliding, typename Alongside>
    QUARRICK_SIMD_INLINE static void processChunk (CutFilterLanes& lanes, const CutFilterPairs& pairs, const float* const* source,
                                                   float* const* destination, int start, int n, int restsFrom, Alongside& alongside) noexcept
    {
        const float* inLeft = source[0] + start;
        const float* inRight = source[numChannels - 1] + start;
        float* outLeft = destination[0] + start;
        float* outRight = destination[numChannels - 1] + start;

        const auto in = [&] (int i) noexcept { return CutFilterLanes::Floats { inLeft[i], numChannels > 1 ? inRight[i] : 0.0f, 0.0f, 0.0f }; };
        const auto out = [&] (int i, CutFilterLanes::Floats y) noexcept {
            outLeft[i] = y.get (0);
            if constexpr (numChannels > 1)
                outRight[i] = y.get (1);
            alongside (start + i);
        };
        lanes.processChunk<highpass, gliding> (pairs, n, restsFrom, in, out);
    }

    juce::dsp::StateVariableTPTFilterType type;
    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = (float) (1.0 / juce::MathConstants<double>::sqrt2);
    CutFilterLanes current;
    CutFilterPairs restingPairs;
    float lastCutoffHz = -1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gSmoothed;
    alignas (16) std::array<float, rampChunk> rampG {}, rampH {};
};
} // namespace quarrick
