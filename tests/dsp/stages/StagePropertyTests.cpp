// Properties every stage must have, whatever it does to the sound: the block size, a reset, the
// channel count and the instruction set change nothing, and silence stays silence. Each setup below is one stage at one
// setting with the signal it is heard with; the suite runs every property on every setup, so a
// failure reads "Stage/StageProperties/Setup.Property".
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include "StageTestSignals.h"
#include "dsp/stages/CutFilter.h"
#include "dsp/stages/DriveStage.h"
#include "dsp/stages/FdnReverb.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/simd/Simd.h"
#include "dsp/stages/TapeDelay.h"

using namespace quarrick;
using namespace quarrick::test;

namespace
{
juce::AudioBuffer<float> leftOnBothSides (const juce::AudioBuffer<float>& signal)
{
    juce::AudioBuffer<float> both (2, signal.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        both.copyFrom (ch, 0, signal, 0, 0, signal.getNumSamples());
    return both;
}

/** A stage that runs a buffer in place, each channel on its own: a mono run is its stereo run's left channel. */
template <typename Stage>
struct ChannelwiseSetup
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int monoChannel = 0;
    static juce::AudioBuffer<float> stereoForMono (const juce::AudioBuffer<float>& signal) { return signal; }

    template <typename... Args>
    explicit ChannelwiseSetup (Args... args) : stage (args...)
    {}

    Stage stage;
    /** Settings a run starts from, after prepare and after every reset. */
    void start() {}
    void reset() { stage.reset(); }
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) { stage.process (buffer, numChannels, numSamples); }
};

struct HighPass300Hz : ChannelwiseSetup<CutFilter>
{
    static constexpr const char* name = "HighPass300Hz";
    static constexpr int maxBlock = 500, blockSeed = 13;
    static constexpr double audibleRms = 0.05;
    static juce::AudioBuffer<float> signal() { return makeNoise (2, 8192, 12); }

    HighPass300Hz() : ChannelwiseSetup (juce::dsp::StateVariableTPTFilterType::highpass) {}
    void prepare (int maxBlockSize)
    {
        stage.prepare (sampleRate, maxBlockSize);
        stage.setCutoffHz (300.0f);
    }
};

template <int drivePercent>
struct DriveSetup : ChannelwiseSetup<DriveStage>
{
    static constexpr int maxBlock = 700, blockSeed = 3;
    static constexpr double audibleRms = 0.1;
    static juce::AudioBuffer<float> signal() { return makeNoise (2, 8192, 7); }

    void prepare (int maxBlockSize)
    {
        this->stage.prepare (sampleRate, maxBlockSize);
        this->stage.snapDrive ((float) drivePercent / 100.0f);
    }
};
struct Drive60 : DriveSetup<60>
{
    static constexpr const char* name = "Drive60";
};
struct FullDrive : DriveSetup<100>
{
    static constexpr const char* name = "FullDrive";
};
/** The drive ramping from 20 to 90 % while the noise plays. */
struct DriveGlide20To90 : DriveSetup<20>
{
    static constexpr const char* name = "DriveGlide20To90";
    void start()
    {
        stage.snapDrive (0.2f);
        stage.setDrive (0.9f);
    }
};

struct Glide3To40Ms : ChannelwiseSetup<PreDelay>
{
    static constexpr const char* name = "Glide3To40Ms";
    static constexpr int maxBlock = 600, blockSeed = 8;
    static constexpr double audibleRms = 0.1;
    static juce::AudioBuffer<float> signal() { return makeNoise (2, 8192, 6); }

    void prepare (int maxBlockSize) { stage.prepare (sampleRate, maxBlockSize); }
    void start()
    {
        stage.snapDelayMs (3.0f);
        stage.setDelayMs (40.0f);
    }
};

/** Time, feedback and mix all glide while the noise plays. Without ping-pong or width the two lines do not mix. */
struct EveryControlGliding : ChannelwiseSetup<TapeDelay>
{
    static constexpr const char* name = "EveryControlGliding";
    static constexpr int maxBlock = 700, blockSeed = 5;
    static constexpr double audibleRms = 0.05;
    static juce::AudioBuffer<float> signal() { return makeNoise (2, 8192, 11); }

    static TapeDelay::Targets targets (float delaySamples, float feedback, float mix)
    {
        TapeDelay::Targets t;
        t.delaySamples = delaySamples;
        t.feedback = feedback;
        t.mix = mix;
        return t;
    }

    std::atomic<float> width { 0.0f };
    juce::AudioBuffer<float> output;
    void prepare (int maxBlockSize)
    {
        stage.prepare (sampleRate, maxBlockSize);
        output.setSize (2, maxBlockSize);
    }
    void start()
    {
        stage.snapTargets (targets (1500.0f, 0.2f, 0.5f));
        stage.setTargets (targets (2100.0f, 0.8f, 1.0f));
    }
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        stage.process (buffer, output, numChannels, numSamples, width);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, output, ch, 0, numSamples);
    }
};

/** The output pass as the engine runs it (the ducking detector, the serial feed, then finish), with
    the wet level, the routing amounts and the dry gain ramping, ducking at 80 % and the high cut at
    3 kHz. (The ducking depth ramps over a block, so its changes depend on the block size.) The driven and delay signals stand in as scaled copies of the input, the reverb
    as a halving of the feed. Width works on the side signal, in stereo only: mono is what a stereo
    buffer with that signal on both sides (no side signal) gets on the left. */
struct EveryMixGliding : ChannelwiseSetup<OutputStage>
{
    static constexpr const char* name = "EveryMixGliding";
    static constexpr int maxBlock = 700, blockSeed = 9;
    static constexpr double audibleRms = 0.05;
    static juce::AudioBuffer<float> signal() { return makeNoise (2, 8192, 4); }
    static juce::AudioBuffer<float> stereoForMono (const juce::AudioBuffer<float>& signal) { return leftOnBothSides (signal); }

    /** Width 1. */
    static OutputStage::Targets targets (float wet, float serialAmount, float parallelDelayGain, float dryGain)
    {
        return { wet, 1.0f, serialAmount, parallelDelayGain, dryGain };
    }

    static constexpr float ducking = 0.8f;
    juce::AudioBuffer<float> wet, driven, delay;
    void prepare (int maxBlockSize)
    {
        stage.prepare (sampleRate, maxBlockSize);
        stage.setHighCutHz (3000.0f);
        for (auto* b : { &wet, &driven, &delay })
            b->setSize (2, maxBlockSize);
    }
    void start()
    {
        stage.snapTargets (targets (0.3f, 1.0f, 1.0f, 1.0f));
        stage.snapDucking (ducking);
        stage.setTargets (targets (0.9f, 0.0f, 0.75f, 0.4f));
    }
    void process (juce::AudioBuffer<float>& host, int numChannels, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            driven.copyFrom (ch, 0, host.getReadPointer (ch), numSamples, 0.8f);
            delay.copyFrom (ch, 0, host.getReadPointer (ch), numSamples, -0.6f);
        }
        stage.detectDucking (host, numSamples, ducking);
        stage.feedSerial (wet, driven, delay, numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            wet.applyGain (ch, 0, numSamples, 0.5f);
        stage.finish (host, wet, driven, delay, numChannels, numSamples);
    }
};

/** The reverb hears the mono sum: a mono buffer, run in place as both sides, gets what a stereo
    buffer with that signal on both sides gets on the right. */
template <typename Signal, int sizePercent, int dampingPercent>
struct ReverbSetup
{
    static constexpr double sampleRate = Signal::sampleRate;
    static constexpr int maxBlock = 613, blockSeed = 3;
    static constexpr double audibleRms = Signal::audibleRms;
    static constexpr int monoChannel = 1;
    static juce::AudioBuffer<float> signal() { return Signal::make(); }
    static juce::AudioBuffer<float> stereoForMono (const juce::AudioBuffer<float>& signal) { return leftOnBothSides (signal); }

    FdnReverb reverb;
    void prepare (int)
    {
        reverb.prepare (sampleRate);
        reverb.setSizeAndDamping ((float) sizePercent / 100.0f, (float) dampingPercent / 100.0f);
    }
    void start() {}
    void reset() { reverb.reset(); }
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        auto* left = buffer.getWritePointer (0);
        reverb.process (left, numChannels > 1 ? buffer.getWritePointer (1) : left, numSamples);
    }
};

/** Two tones that stop at different times, one per side. */
struct TonesAt96k
{
    static constexpr double sampleRate = 96000.0, audibleRms = 0.01;
    static juce::AudioBuffer<float> make()
    {
        juce::AudioBuffer<float> b (2, 30000);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, std::sin ((float) i * 0.01f) * (i < 5000 ? 0.8f : 0.0f));
            b.setSample (1, i, std::cos ((float) i * 0.013f) * (i < 7000 ? 0.6f : 0.0f));
        }
        return b;
    }
};

struct ImpulseAt48k
{
    static constexpr double sampleRate = 48000.0, audibleRms = 1.0e-4;
    static juce::AudioBuffer<float> make()
    {
        juce::AudioBuffer<float> b (2, 20000);
        b.clear();
        b.setSample (0, 0, 1.0f);
        return b;
    }
};

struct BurstAt44k
{
    static constexpr double sampleRate = 44100.0, audibleRms = 0.005;
    static juce::AudioBuffer<float> make()
    {
        juce::AudioBuffer<float> b (2, 8192);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto x = i < 400 ? std::sin ((float) i * 0.3f) * 0.5f : 0.0f;
            b.setSample (0, i, x);
            b.setSample (1, i, x);
        }
        return b;
    }
};

struct Size90Damping20At96k : ReverbSetup<TonesAt96k, 90, 20>
{
    static constexpr const char* name = "Size90Damping20At96k";
};
struct Size80Damping30At48k : ReverbSetup<ImpulseAt48k, 80, 30>
{
    static constexpr const char* name = "Size80Damping30At48k";
};
struct Size70Damping40At44k : ReverbSetup<BurstAt44k, 70, 40>
{
    static constexpr const char* name = "Size70Damping40At44k";
};
struct Size100UndampedAt48k : ReverbSetup<ImpulseAt48k, 100, 0>
{
    static constexpr const char* name = "Size100UndampedAt48k";
};

/** Exactly the same samples; names the first that is not. */
::testing::AssertionResult sameSound (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int actualChannel, int expectedChannel)
{
    for (int i = 0; i < expected.getNumSamples(); ++i)
    {
        const auto a = actual.getSample (actualChannel, i), e = expected.getSample (expectedChannel, i);
        if (a != e)
            return ::testing::AssertionFailure() << "channel " << expectedChannel << ", sample " << i << ": " << a << " instead of " << e;
    }
    return ::testing::AssertionSuccess();
}

juce::AudioBuffer<float> leftOf (const juce::AudioBuffer<float>& stereo)
{
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    return mono;
}

template <typename StageSetup>
class StageProperties : public ::testing::Test
{
protected:
    const juce::AudioBuffer<float> input = StageSetup::signal();
    const int numSamples = input.getNumSamples();
    const juce::AudioBuffer<float> monoInput { leftOf (input) };

    /** A freshly prepared stage: maxBlock large enough for the whole signal at once. */
    std::unique_ptr<StageSetup> makeStage()
    {
        auto stage = std::make_unique<StageSetup>();
        stage->prepare (numSamples);
        stage->start();
        return stage;
    }

    static void restart (StageSetup& stage)
    {
        stage.reset();
        stage.start();
    }

    static juce::AudioBuffer<float> runWhole (StageSetup& stage, juce::AudioBuffer<float> buffer)
    {
        stage.process (buffer, buffer.getNumChannels(), buffer.getNumSamples());
        return buffer;
    }

    static juce::AudioBuffer<float> runInPieces (StageSetup& stage, juce::AudioBuffer<float> buffer)
    {
        processInRandomBlocks (buffer, StageSetup::maxBlock, StageSetup::blockSeed, [&] (auto& block, int n) { stage.process (block, block.getNumChannels(), n); });
        return buffer;
    }
};

TYPED_TEST_SUITE_P (StageProperties);

TYPED_TEST_P (StageProperties, BlockSizeDoesNotChangeTheSound)
{
    auto stage = this->makeStage();
    const auto whole = this->runWhole (*stage, this->input);
    this->restart (*stage);
    const auto pieces = this->runInPieces (*stage, this->input);
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_TRUE (sameSound (pieces, whole, ch, ch));

    // The stage really is at work: something comes out, and not only the input.
    const int from = this->numSamples / 2;
    juce::AudioBuffer<float> change (whole);
    for (int ch = 0; ch < 2; ++ch)
        change.addFrom (ch, 0, this->input, ch, 0, this->numSamples, -1.0f);
    EXPECT_GT (rms (whole.getReadPointer (0), from, this->numSamples), TypeParam::audibleRms);
    EXPECT_GT (rms (change.getReadPointer (0), from, this->numSamples), TypeParam::audibleRms);
}

TYPED_TEST_P (StageProperties, ResetRepeatsTheSoundExactly)
{
    auto stage = this->makeStage();
    const auto first = this->runWhole (*stage, this->input);

    // After a whole run, and in the middle of one with every glide still under way.
    this->restart (*stage);
    const auto again = this->runWhole (*stage, this->input);
    juce::AudioBuffer<float> part (2, this->numSamples / 3 + 1);
    for (int ch = 0; ch < 2; ++ch)
        part.copyFrom (ch, 0, this->input, ch, 0, part.getNumSamples());
    this->runInPieces (*stage, part);
    this->restart (*stage);
    const auto afterPart = this->runWhole (*stage, this->input);

    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_TRUE (sameSound (again, first, ch, ch)) << "after a whole run";
        ASSERT_TRUE (sameSound (afterPart, first, ch, ch)) << "after part of a run";
    }
}

TYPED_TEST_P (StageProperties, MonoIsOneChannelOfStereo)
{
    auto stage = this->makeStage();
    const auto stereo = this->runWhole (*stage, TypeParam::stereoForMono (this->input));

    this->restart (*stage);
    const auto mono = this->runWhole (*stage, this->monoInput);
    ASSERT_TRUE (sameSound (mono, stereo, 0, TypeParam::monoChannel));

    // In pieces too, from a fresh stage: a mono block takes its own path through some stages.
    auto fresh = this->makeStage();
    const auto monoPieces = this->runInPieces (*fresh, this->monoInput);
    ASSERT_TRUE (sameSound (monoPieces, stereo, 0, TypeParam::monoChannel));
}

TYPED_TEST_P (StageProperties, SilenceStaysExactlySilent)
{
    // A quarter second of silence in blocks of every size; an offset, a denormal guard or a bias left over would show.
    auto stage = std::make_unique<TypeParam>();
    stage->prepare (TypeParam::maxBlock);
    stage->start();
    for (const int channels : { 2, 1 })
    {
        juce::AudioBuffer<float> silence (channels, (int) (0.25 * TypeParam::sampleRate));
        silence.clear();
        const auto out = this->runInPieces (*stage, silence);
        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (peak (out.getReadPointer (ch), 0, out.getNumSamples()), 0.0f) << channels << " channels, channel " << ch;
        this->restart (*stage);
    }
}

// The AVX2 kernels do the same operations in the same order as the baseline ones, more lanes at a time.
TYPED_TEST_P (StageProperties, WideAndBaselineKernelsGiveTheSameSamples)
{
    if (! simd::useAvx2())
        GTEST_SKIP() << "this CPU or build has no AVX2 kernels";

    auto wide = this->makeStage();
    simd::setWideKernelsAllowed (false);
    auto baseline = this->makeStage();
    simd::setWideKernelsAllowed (true);

    for (const auto* signal : { &this->input, &this->monoInput })
    {
        const auto a = this->runInPieces (*wide, *signal);
        const auto b = this->runInPieces (*baseline, *signal);
        for (int ch = 0; ch < signal->getNumChannels(); ++ch)
            ASSERT_TRUE (sameSound (a, b, ch, ch)) << signal->getNumChannels() << " channels";
        this->restart (*wide);
        this->restart (*baseline);
    }
}

REGISTER_TYPED_TEST_SUITE_P (StageProperties, BlockSizeDoesNotChangeTheSound, ResetRepeatsTheSoundExactly, MonoIsOneChannelOfStereo,
                             SilenceStaysExactlySilent, WideAndBaselineKernelsGiveTheSameSamples);

/** ctest then shows "DriveStage/StageProperties/FullDrive.SilenceStaysExactlySilent". */
struct SetupName
{
    template <typename Setup>
    static std::string GetName (int)
    {
        return Setup::name;
    }
};

using DriveSetups = ::testing::Types<Drive60, FullDrive, DriveGlide20To90>;
using ReverbSetups = ::testing::Types<Size90Damping20At96k, Size80Damping30At48k, Size70Damping40At44k, Size100UndampedAt48k>;
INSTANTIATE_TYPED_TEST_SUITE_P (CutFilter, StageProperties, ::testing::Types<HighPass300Hz>, SetupName);
INSTANTIATE_TYPED_TEST_SUITE_P (DriveStage, StageProperties, DriveSetups, SetupName);
INSTANTIATE_TYPED_TEST_SUITE_P (PreDelay, StageProperties, ::testing::Types<Glide3To40Ms>, SetupName);
INSTANTIATE_TYPED_TEST_SUITE_P (TapeDelay, StageProperties, ::testing::Types<EveryControlGliding>, SetupName);
INSTANTIATE_TYPED_TEST_SUITE_P (FdnReverb, StageProperties, ReverbSetups, SetupName);
INSTANTIATE_TYPED_TEST_SUITE_P (OutputStage, StageProperties, ::testing::Types<EveryMixGliding>, SetupName);
} // namespace
