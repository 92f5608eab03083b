/*
 * Plays about a second of a known stereo signal through the processor and checks that the open
 * editor shows it. Audio goes in block by block, the test itself runs the scope's analysis between
 * blocks, and then the scope's levels, a snapshot saved as PNG and the colours of its pixels are
 * checked in turn. One sample counter and one seeded random generator run through all blocks, so
 * the signal is continuous and repeatable.
 */
#include <gtest/gtest.h>
#include "editor/PluginEditor.h"
#include "editor/QuarrickSpacePlugin.h"
#include "processor/PluginProcessor.h"

namespace
{
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    // Direct children only, so a found component's bounds in its parent are also its bounds in the
    // editor's snapshot.
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
    return nullptr;
}

/** A bass note, a chord partial and quiet noise, in stereo. */
void fillKnownSignal (juce::AudioBuffer<float>& buffer, int& t, double rate, juce::Random& random)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // t belongs to the caller and keeps counting from block to block, so the sines do not jump at
    // block edges.
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++t)
    {
        const float time = (float) t / (float) rate;
        const float s = 0.35f * std::sin (twoPi * 110.0f * time) + 0.18f * std::sin (twoPi * 1320.0f * time)
                        + 0.02f * (random.nextFloat() * 2.0f - 1.0f);
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, s);
    }
}
} // namespace

TEST (EditorLive, RendersRealTracesAfterAKnownSignal)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    QuarrickSpacePlugin processor;
    processor.applyFactoryProgram (3); // Dub Techno: both cut-offs inside the plot, ducking on
    processor.prepareToPlay (rate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* scope = findChild<SpaceScope> (*editor);
    ASSERT_NE (scope, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);
    int t = 0;
    // About a second of audio, one analysis tick per 33 ms as the display's timer would run.
    for (int block = 0; block < 96; ++block)
    {
        fillKnownSignal (buffer, t, rate, random);
        processor.processBlock (buffer, midi);
        // Ticks follow blocks 2, 5 and so on to 95: 3 * 512 / 48000 is 32 ms, and the last tick
        // comes after the final block.
        if (block % 3 == 2)
            scope->analyseNewSamples();
    }

    EXPECT_GT (scope->getInputLevel(), 0.8f);
    EXPECT_GT (scope->getOutputLevel(), 0.5f);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto folder = juce::File (QUARRICK_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("editor-live.png");
    // A FileOutputStream starts at the end of an existing file, so an old picture must go first.
    // The inner scope closes the stream before the size is read.
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 10000);

    // The output trace is drawn in the accent colour inside the display: look for its bright pixels.
    const auto area = scope->getBoundsInParent().reduced (40, 10);
    int accentPixels = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // A pixel of (40, 190, 230) counts, while white fails on red.
            if (c.getBlue() > 200 && c.getGreen() > 150 && c.getRed() < 80)
                ++accentPixels;
        }
    EXPECT_GT (accentPixels, 300);

    editor.reset();
    processor.releaseResources();
}
