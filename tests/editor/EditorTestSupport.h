/*
 * Lets the editor tests find controls, press them and watch the result without a host. The
 * look-ups search an editor's direct children, and the click helpers hand made-up mouse events
 * straight to what was found. Parameters are read and set in their own units, HostObserver logs
 * the changes and gestures a host would be told of, and runMessagesUntil lets queued messages run.
 * ScopedPrivateHome changes the environment of the whole process, so it must be alive before the
 * preset folder is looked up and outlive whatever uses that folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace juce
{
// JUCE's own message dispatch on Linux, as its runDispatchLoopUntil uses it (modal loops are off
// in the shipping code, so that call does not exist here).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
/** A fresh temporary HOME for as long as it lives, so that the preset folder is a temporary one. */
struct ScopedPrivateHome
{
    ScopedPrivateHome()
    {
        // Copied into a String at once, since the setenv below may invalidate what getenv points
        // to.
        if (const char* current = std::getenv ("HOME"))
            previousHome = current;
        // The Uuid gives each instance a folder of its own, so test processes running side by side
        // do not share presets.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quarrick-editor-home-" + juce::Uuid().toString());
        root.createDirectory();
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPrivateHome()
    {
        // A HOME that was unset and one that was empty both end up unset.
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        root.deleteRecursively();
    }

    juce::File root;
    juce::String previousHome;
};

// Collects direct children in child order, not grandchildren; classes derived from ComponentType
// match too. The pointers do not own anything and are good only while the children exist.
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);

    return found;
}

inline KnobWithCaption& knob (juce::Component& editor, const juce::String& caption)
{
    for (auto* k : childrenOfType<KnobWithCaption> (editor))
        if (k->getCaptionLabel().getText() == caption)
            return *k;

    // A reference cannot stand for "not found", so the failure is recorded with the caption and
    // the exception ends the test.
    ADD_FAILURE() << "no knob captioned " << caption;
    throw std::runtime_error ("missing knob");
}

inline SegmentedToggle& toggle (juce::Component& editor, const juce::String& leftText)
{
    for (auto* t : childrenOfType<SegmentedToggle> (editor))
        if (t->getLeftText() == leftText)
            return *t;

    ADD_FAILURE() << "no toggle " << leftText;
    throw std::runtime_error ("missing toggle");
}

inline TogglePill& pill (juce::Component& editor)
{
    auto pills = childrenOfType<TogglePill> (editor);

    // Nothing here could choose between several pills, so any number but one throws.
    if (pills.size() != 1)
        throw std::runtime_error ("expected one pill");

    return *pills.front();
}

inline juce::TextButton& textButton (juce::Component& editor, const juce::String& text)
{
    for (auto* b : childrenOfType<juce::TextButton> (editor))
        if (b->getButtonText() == text)
            return *b;

    throw std::runtime_error ("missing button");
}

/** A mouse event as the framework would deliver it to the component, at a local position. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 int clicks = 1, bool dragged = false,
                                 std::optional<juce::Point<float>> downPosition = {})
{
    // One time serves for both the press and the event, and without downPosition the pointer
    // counts as not having moved since the press. To imitate a drag, pass dragged as true along
    // with the place it started.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now,
             downPosition.value_or (position), now, clicks, dragged };
}

/** Press and release at the centre of a component. */
inline void click (juce::Component& component, juce::Point<float> position)
{
    // The handlers are called directly and in order, so no hit test is made and a covered
    // component gets the click too.
    component.mouseDown (mouseAt (component, position));
    component.mouseUp (mouseAt (component, position, juce::ModifierKeys()));
}

inline void click (juce::Component& component)
{
    click (component, component.getLocalBounds().getCentre().toFloat());
}

// The value in the parameter's own range, not 0 to 1. The id must exist, as the look-up's result
// is used unchecked.
inline float plainValue (QuarrickSpaceAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline void setPlain (QuarrickSpaceAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    // Hosts deal in 0 to 1, so the plain value is converted first; registered listeners such as
    // HostObserver are then told of it.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Records what a host would see of the parameters: changes and gestures, by parameter index. */
struct HostObserver : juce::AudioProcessorListener
{
    struct Event
    {
        enum Kind
        {
            change,
            begin,
            end
        } kind;
        int index;
        // The 0 to 1 value for a change; begin and end events store 0.
        float value;
    };

    // Only a reference is kept and the destructor uses it to unregister, so the processor must
    // outlive the observer.
    explicit HostObserver (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostObserver() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ Event::change, index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::end, index, 0.0f });
    }

    int count (Event::Kind kind, int index) const
    {
        return (int) std::count_if (events.begin(), events.end(),
                                    [&] (const Event& e) { return e.kind == kind && e.index == index; });
    }

    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

/** Runs the message loop until done() holds or the time is up; returns done(). */
inline bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // done() is asked before each message and once more at the end, so it must bear repeated
    // calls. The thread sleeps only when the queue is empty, and a timeout of 0 runs no message at
    // all.
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

// The index by which HostObserver's events and count() name a parameter.
inline int parameterIndex (QuarrickSpaceAudioProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getParameterIndex();
}
} // namespace editortest
