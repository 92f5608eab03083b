// What the engine's frame hands its chain for each factory program: the parameter-to-settings
// mapping, checked against the programs' published values rather than against FactoryPrograms.h.
#include <gtest/gtest.h>
#include "EngineTestParameters.h"
#include "dsp/frame/SpaceEngine.h"

namespace
{
/** A chain that keeps what the frame hands it. The frame shows its chain's reverb, so this one
    shows itself there. */
struct RecordingChain
{
    static constexpr bool snapshotWhileAsleep = true;

    void prepare (double, int, float) {}
    void reset (bool) noexcept {}
    void whileAsleep (int) noexcept {}
    void setSizeAndDamping (float newSize, float newDamp) noexcept
    {
        size = newSize;
        damp = newDamp;
    }
    // The frame's jump and its gradual update land in the same field, so a test sees the latest
    // settings whichever call brought them.
    void snap (const quarrick::ChainSettings& s) noexcept { settings = s; }
    void set (const quarrick::ChainSettings& s) noexcept { settings = s; }
    // Leaves the buffer as it is; the tests here read settings and play no audio.
    float process (juce::AudioBuffer<float>&, int, int) noexcept { return 0.0f; }
    bool holdsAudible() const noexcept { return false; }
    // 4194304 samples, far above the longest delay in the table (2 whole notes, 192000 samples at
    // 48 kHz), so a limit taken from it cannot shorten a published value.
    int getMaxDelaySamples() const noexcept { return 1 << 22; }
    const RecordingChain& getReverb() const noexcept { return *this; }

    quarrick::ChainSettings settings;
    // -1 lies outside the published 0 to 1 values, so the comparisons fail if the frame never
    // calls setSizeAndDamping.
    float size = -1.0f, damp = -1.0f;
};

// One row of the table below. Rows are filled by position, so a field added or moved here has to
// move in each row too.
struct Published
{
    const char* name;
    float wet, drive, width;
    double delayWholeNotes;
    float feedback, delayMix, lowcut, highcut, size, damp;
    bool parallel, pingPong;
    float preDelayMs, ducking;
};

// The eight programs as published (killDry is off in all of them).
const Published published[] = {
    { "Default", 0.3f, 0.0f, 1.0f, 1.0 / 4, 0.0f, 0.0f, 20.0f, 20000.0f, 0.5f, 0.5f, false, false, 0.0f, 0.0f },
    { "Space Echo", 0.42f, 0.15f, 0.9f, 1.0 / 2, 0.48f, 0.35f, 120.0f, 9000.0f, 0.55f, 0.35f, false, true, 18.0f, 0.15f },
    { "Deep Analog", 0.55f, 0.6f, 1.0f, 1.0 / 8, 0.22f, 0.2f, 35.0f, 7500.0f, 0.62f, 0.45f, false, false, 12.0f, 0.1f },
    { "Dub Techno", 0.48f, 0.35f, 0.75f, 1.0 / 4, 0.72f, 0.45f, 90.0f, 6000.0f, 0.78f, 0.6f, false, true, 24.0f, 0.3f },
    { "Dirty Room", 0.38f, 0.85f, 0.65f, 1.0 / 16, 0.15f, 0.25f, 200.0f, 5200.0f, 0.25f, 0.8f, false, false, 8.0f, 0.05f },
    { "Massive Space", 0.68f, 0.2f, 1.0f, 1.0, 0.65f, 0.5f, 60.0f, 12000.0f, 0.92f, 0.25f, true, true, 45.0f, 0.2f },
    { "Submerged Pad", 0.62f, 0.28f, 1.0f, 1.0, 0.68f, 0.42f, 85.0f, 4200.0f, 0.94f, 0.62f, false, true, 65.0f, 0.25f },
    { "Infinite Drift", 0.72f, 0.12f, 1.0f, 2.0, 0.78f, 0.55f, 110.0f, 8800.0f, 0.98f, 0.22f, true, true, 95.0f, 0.35f },
};
} // namespace

TEST (EngineSettings, EveryFactoryProgramReachesTheChainAsPublished)
{
    constexpr double rate = 48000.0;
    // Has to stop the test: the loop uses one index for both lists and would read past the end of
    // a shorter factory list.
    ASSERT_EQ (std::size (published), quarrick::factoryPrograms.size());

    for (size_t i = 0; i < std::size (published); ++i)
    {
        const auto& want = published[i];
        const auto& program = quarrick::factoryPrograms[i];
        EXPECT_STREQ (program.name, want.name);

        quarrick::test::EngineTestParameters params;
        params.apply (program);
        // The engine reads through pointers into params, which is declared first and so outlives
        // it.
        quarrick::EngineFrame<RecordingChain> engine (params.pointers());
        // No block is processed: preparing alone has to hand the chain its complete settings.
        engine.prepare (rate, 512); // at the frame's default 120 BPM
        const auto& chain = engine.getReverb();
        const auto& s = chain.settings;

        SCOPED_TRACE (want.name);
        EXPECT_FLOAT_EQ (s.lowCutHz, want.lowcut);
        EXPECT_FLOAT_EQ (s.highCutHz, want.highcut);
        EXPECT_FLOAT_EQ (s.drive, want.drive);
        EXPECT_FLOAT_EQ (s.preDelayMs, want.preDelayMs);
        EXPECT_FLOAT_EQ (s.ducking, want.ducking);
        // Space Echo's half note gives 0.5 * 2 * 48000 = 48000 samples.
        EXPECT_FLOAT_EQ (s.tape.delaySamples, (float) (want.delayWholeNotes * 2.0 * rate)); // a whole note lasts 2 s
        EXPECT_FLOAT_EQ (s.tape.feedback, want.feedback);
        EXPECT_FLOAT_EQ (s.tape.mix, want.delayMix);
        EXPECT_EQ (s.tape.pingPong, want.pingPong ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (s.output.wet, want.wet);
        EXPECT_FLOAT_EQ (s.output.width, want.width);
        // Parallel routing lowers the delay to 0.75 and shuts the serial path; serial routing has
        // both at 1.
        EXPECT_EQ (s.output.parallelDelayGain, want.parallel ? 0.75f : 1.0f);
        EXPECT_EQ (s.output.serialAmount, want.parallel ? 0.0f : 1.0f);
        EXPECT_EQ (s.output.dryGain, 1.0f);
        EXPECT_FLOAT_EQ (chain.size, want.size);
        EXPECT_FLOAT_EQ (chain.damp, want.damp);
    }
}

TEST (EngineSettings, TheEngineHoldsItsInputsToTheParameterRanges)
{
    struct Case
    {
        float lowcut, highcut, feedback;
        float wantLowcut, wantHighcut, wantFeedback;
    };
    // Each row leaves the ranges at different ends: low cut 20 to 1000 Hz, high cut 1000 to 20000
    // Hz, feedback 0 to 0.9. So 5 Hz becomes 20 and 5000 Hz becomes 1000.
    const Case cases[] = {
        { 5.0f, 100.0f, 1.5f, 20.0f, 1000.0f, 0.9f },
        { 5000.0f, 90000.0f, -1.0f, 1000.0f, 20000.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        quarrick::test::EngineTestParameters params;
        params.lowcut = c.lowcut;
        params.highcut = c.highcut;
        params.delayFeedback = c.feedback;
        quarrick::EngineFrame<RecordingChain> engine (params.pointers());
        engine.prepare (48000.0, 512);
        const auto& s = engine.getReverb().settings;
        // Exact comparison works because a clamped value is the limit itself, with no arithmetic
        // after it.
        EXPECT_EQ (s.lowCutHz, c.wantLowcut);
        EXPECT_EQ (s.highCutHz, c.wantHighcut);
        EXPECT_EQ (s.tape.feedback, c.wantFeedback);
    }
}
