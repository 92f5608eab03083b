// quarrick-editor-bench: what the editor costs on the message thread: opening and closing it, a
// full-window repaint, the repaint of one knob turning, and the repaint of the spectrum display.
// Prints medians; asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include <juce_events/juce_events.h>
#include "editor/PluginEditor.h"
#include "editor/QuarrickSpacePlugin.h"
#include "processor/PluginProcessor.h"

namespace
{
// Gives the median cost in microseconds of one call of work: each run times a whole batch and
// divides by its calls, so the two clock reads are spread over the batch. Both counts must be at
// least 1.
double medianMicroseconds (int runs, int iterations, const std::function<void()>& work)
{
    std::vector<double> perRun;

    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < iterations; ++i)
            work();

        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        perRun.push_back (elapsed.count() / iterations);
    }

    // With 7 runs the middle is index 3; an even count would take the upper of the two middle
    // values.
    std::sort (perRun.begin(), perRun.end());
    return perRun[perRun.size() / 2];
}

// Paints the region into an image, as a host's repaint of that area would.
void paintArea (juce::Component& editor, juce::Image& image, juce::Rectangle<int> area)
{
    juce::Graphics g (image);
    // The clip is what makes a small area cheap: JUCE skips children that lie wholly outside it.
    g.reduceClipRegion (area);
    editor.paintEntireComponent (g, true);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuarrickSpacePlugin processor;
    constexpr int runs = 7;

    // The pointer's destructor closes the editor at the end of each call, so one figure covers
    // both halves.
    const auto openClose = medianMicroseconds (runs, 20, [&] {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    });

    QuarrickSpaceAudioProcessorEditor editor (processor);
    // A software image keeps the drawing in JUCE's own renderer, which the printed heading names.
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    const auto layout = editor.computeLayout();
    const auto full = medianMicroseconds (runs, 20, [&] { paintArea (editor, image, editor.getLocalBounds()); });
    // A fixed rectangle in the editor's coordinates, not read from the layout, so it must be moved
    // along with the SIZE knob. Its 71 x 192 pixels are about 2.7 % of an 880 x 580 window.
    const juce::Rectangle<int> sizeKnob { 643, 284, 71, 192 };
    const auto knob = medianMicroseconds (runs, 100, [&] { paintArea (editor, image, sizeKnob); });
    const auto scope = medianMicroseconds (runs, 50, [&] { paintArea (editor, image, layout.scopeArea); });

    // The window's own painting behind the display, which every display repaint redraws too.
    juce::Component* display = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<SpaceScope*> (child) != nullptr)
            display = child;

    // A hidden child is not painted, so the same area now costs only what lies behind it.
    if (display != nullptr)
        display->setVisible (false);
    const auto behindScope = medianMicroseconds (runs, 50, [&] { paintArea (editor, image, layout.scopeArea); });
    if (display != nullptr)
        display->setVisible (true);

    std::printf ("Editor costs on the message thread (software renderer, median of %d runs)\n", runs);
    std::printf ("  %-34s %10.1f us\n", "open and close the editor", openClose);
    std::printf ("  %-34s %10.1f us\n", "paint the whole 880 x 580 window", full);
    std::printf ("  %-34s %10.1f us  (%.1f %% of a full paint)\n", "paint one knob slot (SIZE)", knob, 100.0 * knob / full);
    std::printf ("  %-34s %10.1f us  (%.1f %% of a full paint)\n", "paint the spectrum display area", scope,
                 100.0 * scope / full);
    std::printf ("  %-34s %10.1f us  (window background behind the display)\n", "  of which the editor's own paint", behindScope);
    // Microseconds times 30 repaints is microseconds per second; dividing by 1.0e4 makes that a
    // percentage. A 500 us repaint gives 15000 us, or 1.5 %.
    std::printf ("  at the display's 30 Hz refresh the spectrum repaint takes %.2f %% of one core\n",
                 scope * 30.0 / 1.0e4);
    return 0;
}
