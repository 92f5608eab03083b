// Message-thread cost of the live display with a running processor behind it: the spectrum display's
// analysis tick and its paint with new traces after every tick (as while audio plays), the level meters'
// paint, and the whole 880 x 580 editor, each alone and as a repaint inside the window.
#include <juce_events/juce_events.h>

#include "editor/PluginEditor.h"
#include "editor/QuarrickSpacePlugin.h"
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

    QuarrickSpacePlugin processor;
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
    const auto feedOneTick = [&] {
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

    juce::Image scopeImage (juce::Image::ARGB, scope->getWidth(), scope->getHeight(), true);
    juce::Image meterImage (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
    juce::Image editorImage (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    // What a repaint of (part of) one child really costs: the window paints whatever it has to under it too.
    const auto repaintOnce = [&] (juce::Component& child, juce::Rectangle<int> area) {
        juce::Graphics g (editorImage);
        g.reduceClipRegion (area + child.getPosition());
        editor->paintEntireComponent (g, false);
    };
    const auto median = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto percentile90 = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return v[v.size() * 9 / 10];
    };

    // As while audio plays: every tick brings new samples, so every paint shows new traces.
    // Audio between ticks is fed outside the timed part.
    // The tick is what the display's timer does: the analysis and the new traces; the repaint covers what it asks for.
    std::vector<double> tickTimes, scopePaints, scopeRepaints, scopeAreas;
    for (int i = 0; i < 400; ++i)
    {
        feedOneTick();
        juce::Rectangle<int> area;
        tickTimes.push_back (medianMicroseconds (1, [&] { area = scope->tick(); }));
        scopeAreas.push_back (100.0 * area.getWidth() * area.getHeight() / (scope->getWidth() * scope->getHeight()));
        if (i % 2 == 0)
            scopeRepaints.push_back (medianMicroseconds (1, [&] { repaintOnce (*scope, area); }));
        else
            scopePaints.push_back (medianMicroseconds (1, [&] { juce::Graphics g (scopeImage); scope->paintEntireComponent (g, false); }));
    }

    // Dragging a cut-off handle: the filter curve and its layers are drawn again on every repaint.
    auto* lowCut = processor.parameters.getParameter ("lowcut");
    std::vector<double> dragRepaints;
    for (int i = 0; i < 60; ++i)
    {
        lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (100.0f + 5.0f * (float) i));
        feedOneTick();
        dragRepaints.push_back (medianMicroseconds (1, [&] { repaintOnce (*scope, scope->tick()); }));
    }

    // A repaint of all of it with nothing new to show (a host repainting the window, say).
    const double scopeStill = medianMicroseconds (200, [&] { repaintOnce (*scope, scope->getLocalBounds()); });
    const double meterPaint = medianMicroseconds (500, [&] { juce::Graphics g (meterImage); meter->paintEntireComponent (g, false); });
    const double editorPaint = medianMicroseconds (50, [&] { juce::Graphics g (editorImage); editor->paintEntireComponent (g, false); });
    const double meterRepaint = medianMicroseconds (500, [&] { repaintOnce (*meter, MasterMeters::barArea (meter->getWidth(), meter->getHeight())); });

    const double tickMedian = median (tickTimes);
    const double scopePaint = median (scopePaints);
    const double scopeRepaint = median (scopeRepaints);
    // The display ticks and repaints about 30 times a second, the two level and one GR meter about 24 times.
    const double perSecondMs = (30.0 * (tickMedian + scopeRepaint) + 24.0 * 3.0 * meterRepaint) / 1000.0;

    std::printf ("spectrum display, median of the message thread's work:\n");
    std::printf ("  tick: analysis (2 x 2048-point FFT, 256 bands) and new traces %8.1f us  (90th percentile %.1f us)\n",
                 tickMedian, percentile90 (tickTimes));
    std::printf ("  paint of the whole display alone, %d x %d     %8.1f us  (90th percentile %.1f us)\n", scope->getWidth(),
                 scope->getHeight(), scopePaint, percentile90 (scopePaints));
    std::printf ("  paint of one level meter, %d x %d             %8.1f us\n", meter->getWidth(), meter->getHeight(), meterPaint);
    std::printf ("  repaint of what a tick changed, in the window  %8.1f us  (90th percentile %.1f us; %.0f %% of the display)\n",
                 scopeRepaint, percentile90 (scopeRepaints), median (scopeAreas));
    std::printf ("  repaint of the whole display in the window     %8.1f us\n", scopeStill);
    std::printf ("  repaint of the display while a cut-off moves   %8.1f us\n", median (dragRepaints));
    std::printf ("  repaint of one level meter's bar in the window %8.1f us\n", meterRepaint);
    std::printf ("  paint of the whole editor, %d x %d            %8.1f us\n", editor->getWidth(), editor->getHeight(), editorPaint);
    std::printf ("  display and meters at their timer rates        %8.2f ms of message thread per second (%.2f %%)\n",
                 perSecondMs, perSecondMs / 10.0);

    editor.reset();
    processor.releaseResources();
    return 0;
}
