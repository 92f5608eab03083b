// Message-thread cost of the live display: one analysis tick of the spectrum display, one paint of the
// display, of a level meter and of the whole 880 x 580 editor, with a running processor behind them.
#include <juce_events/juce_events.h>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
template <typename Fn>
double medianMicroseconds (int runs, Fn&& fn)
{
    std::vector<double> times;
    times.reserve ((size_t) runs);
    for (int i = 0; i < runs; ++i)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        fn();
        times.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6);
    }
    std::nth_element (times.begin(), times.begin() + runs / 2, times.end());
    return times[(size_t) runs / 2];
}

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
    return nullptr;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int samplesPerTick = 1584; // 33 ms at 48 kHz

    QuarrickSpaceAudioProcessor processor;
    processor.applyFactoryProgram (3);
    processor.prepareToPlay (rate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* scope = findChild<SpaceScope> (*editor);
    auto* meter = findChild<MasterMeters> (*editor);
    if (scope == nullptr || meter == nullptr)
        return 1;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    const auto feedOneTick = [&]
    {
        for (int done = 0; done < samplesPerTick; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
        }
    };

    for (int i = 0; i < 10; ++i)
    {
        feedOneTick();
        scope->analyseNewSamples();
    }

    // Audio between ticks is fed outside the timed part.
    std::vector<double> tickTimes;
    for (int i = 0; i < 300; ++i)
    {
        feedOneTick();
        tickTimes.push_back (medianMicroseconds (1, [&] { scope->analyseNewSamples(); }));
    }
    std::sort (tickTimes.begin(), tickTimes.end());

    juce::Image scopeImage (juce::Image::ARGB, scope->getWidth(), scope->getHeight(), true);
    juce::Image meterImage (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
    juce::Image editorImage (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    const double scopePaint = medianMicroseconds (200, [&] { juce::Graphics g (scopeImage); scope->paintEntireComponent (g, false); });
    const double meterPaint = medianMicroseconds (500, [&] { juce::Graphics g (meterImage); meter->paintEntireComponent (g, false); });
    const double editorPaint = medianMicroseconds (50, [&] { juce::Graphics g (editorImage); editor->paintEntireComponent (g, false); });
    // What a repaint of one child really costs: the window paints everything under the child's bounds too.
    const auto repaintOf = [&] (juce::Component& child, int runs)
    {
        return medianMicroseconds (runs, [&]
        {
            juce::Graphics g (editorImage);
            g.reduceClipRegion (child.getBoundsInParent());
            editor->paintEntireComponent (g, false);
        });
    };
    const double scopeRepaint = repaintOf (*scope, 200);
    const double meterRepaint = repaintOf (*meter, 500);

    const double tickMedian = tickTimes[tickTimes.size() / 2];
    // The display ticks and repaints about 30 times a second, the two level and one GR meter about 24 times.
    const double perSecondMs = (30.0 * (tickMedian + scopeRepaint) + 24.0 * 3.0 * meterRepaint) / 1000.0;

    std::printf ("spectrum display, median of the message thread's work:\n");
    std::printf ("  analysis tick (2 x 2048-point FFT, 256 bands)  %8.1f us  (90th percentile %.1f us)\n",
                 tickMedian, tickTimes[tickTimes.size() * 9 / 10]);
    std::printf ("  paint of the display, %d x %d                %8.1f us\n", scope->getWidth(), scope->getHeight(), scopePaint);
    std::printf ("  paint of one level meter, %d x %d             %8.1f us\n", meter->getWidth(), meter->getHeight(), meterPaint);
    std::printf ("  repaint of the display inside the window       %8.1f us\n", scopeRepaint);
    std::printf ("  repaint of one level meter inside the window   %8.1f us\n", meterRepaint);
    std::printf ("  paint of the whole editor, %d x %d            %8.1f us\n", editor->getWidth(), editor->getHeight(), editorPaint);
    std::printf ("  display and meters at their timer rates        %8.2f ms of message thread per second (%.2f %%)\n",
                 perSecondMs, perSecondMs / 10.0);

    editor.reset();
    processor.releaseResources();
    return 0;
}
