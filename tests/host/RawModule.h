/*
 * Drives the VST3 binary through its bare interfaces, in layers: the module gives the factory, the
 * factory gives a connected component and controller, and the processor wrapper adds audio on top.
 * Each layer borrows from the one below, so a module must be declared before, and outlive, the
 * plug-ins made from it. For audio, check `ready`, then call setup(), start() and process() in
 * that order. The last class supplies a single parameter change to pass along with a process()
 * call.
 */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include "HostSupport.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wunused-parameter", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace quarrick::host
{
/** The module opened the way a VST3 host's scanner does, without JUCE's hosting layer. */
class RawModule
{
public:
    // On failure `factory` stays null, which is what the plug-in wrapper below tests for.
    RawModule()
    {
        const auto binary = vst3Bundle().getChildFile ("Contents/x86_64-linux").getChildFile (vst3Bundle().getFileNameWithoutExtension() + ".so");
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
        // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        exitFunction = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));

        // The exit function is required before entry is called, so that a module once entered can
        // also be left.
        if (entry != nullptr && getFactory != nullptr && exitFunction != nullptr && entry (handle))
        {
            entered = true;
            factory = getFactory();
        }
    }

    ~RawModule()
    {
        // The order is fixed: the factory's code lives in the library, so it is released before
        // the module exits, and the library is unloaded last.
        if (factory != nullptr)
            factory->release();
        if (entered)
            exitFunction();
        if (handle != nullptr)
            dlclose (handle);
    }

    Steinberg::IPluginFactory* factory = nullptr;

private:
    using Exit = bool (*)();
    void* handle = nullptr;
    Exit exitFunction = nullptr;
    bool entered = false;
};

/** One component and its controller, connected, as a DAW creates them; released in reverse. */
class RawPlugin
{
public:
    // Each early return leaves `connected` false and keeps whatever was created so far for the
    // destructor to release.
    explicit RawPlugin (RawModule& module)
    {
        using namespace Steinberg;
        if (module.factory == nullptr)
            return;
        // Stops at the first audio effect class that yields a component; other classes, such as
        // the controller's, are skipped by category.
        for (int32 i = 0; i < module.factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (module.factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
                module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        TUID controllerId;
        // The conditions run left to right and stop at the first failure, so the controller is
        // created only from an ID that the initialised component has supplied.
        if (component == nullptr || component->initialize (nullptr) != kResultOk || component->getControllerClassId (controllerId) != kResultOk
            || module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (nullptr) != kResultOk)
            return;
        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        // Both directions are needed, since each side sends its messages to the peer it was given.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        connected = true;
    }

    ~RawPlugin()
    {
        // The two sides are parted while both still exist, so neither keeps a pointer to a peer
        // that has been terminated.
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (controller != nullptr)
        {
            // Drops any handler a test has installed, so the controller cannot call it during or
            // after termination.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    /** The controller learns the parameters from its component, through their connection. */
    bool ready() const noexcept { return connected; }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    // These hold references of their own, which are given up after the destructor's body has run.
    Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false;

    JUCE_DECLARE_NON_COPYABLE (RawPlugin)
};

/** A component with its audio processor and its controller, connected, as a DAW creates them. */
struct RawProcessor
{
    // Relies on `plugin` being declared first: members are built in declaration order, so its
    // pointers are set by the time they are copied.
    explicit RawProcessor (RawModule& module) : plugin (module), component (plugin.component), controller (plugin.controller)
    {
        if (plugin.ready())
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        // Also false when the connection failed, because the interface is then never asked for and
        // `processor` stays null.
        ready = processor != nullptr;
    }

    ~RawProcessor()
    {
        // Undoes start() in reverse, and only if it ran. The processor goes before `plugin`, whose
        // own destructor then terminates the component.
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (processor != nullptr)
            processor->release();
    }

    // Belongs before start(), as VST3 allows this call only while the component is inactive. Later
    // blocks may not exceed `maxBlock`.
    Steinberg::tresult setup (double rate, Steinberg::int32 maxBlock)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, rate };
        return processor->setupProcessing (setup);
    }

    void start()
    {
        // Buses are switched on while the component is inactive, and processing starts only once
        // it is active.
        component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
        active = true;
    }

    /** Stereo in and out through separate buffers; `changes` go with the call. */
    Steinberg::tresult process (juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out, Steinberg::Vst::IParameterChanges* changes = nullptr,
                                Steinberg::uint64 outputSilenceFlags = 0)
    {
        // The buses point straight at the callers' buffers, without a copy. The frame count comes
        // from `in`, so `out` must be at least as long.
        Steinberg::Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = in.getNumChannels();
        inBus.channelBuffers32 = const_cast<float**> (in.getArrayOfWritePointers());
        outBus.numChannels = out.getNumChannels();
        outBus.channelBuffers32 = const_cast<float**> (out.getArrayOfWritePointers());
        // The flags hold one bit per channel: 3 marks both stereo channels as silent. The
        // processor may change them, so the result is kept after the call for tests to inspect.
        outBus.silenceFlags = outputSilenceFlags;
        Steinberg::Vst::ProcessData data;
        data.numSamples = in.getNumSamples();
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        data.processContext = context;
        const auto result = processor->process (data);
        lastOutputSilenceFlags = outBus.silenceFlags;
        return result;
    }

    Steinberg::Vst::ParamID parameterId (const juce::String& title) const
    {
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info;
            controller->getParameterInfo (i, info);
            // The title is a UTF-16 array, viewed here through JUCE's character type; the match is
            // exact, including case.
            if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
                return info.id;
        }
        // Marks the test as failed but lets it continue. The 0 returned is a filler and could also
        // be a real parameter's ID.
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }

    RawPlugin plugin;
    // Borrowed from `plugin`, which releases them; null if its setup failed early.
    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IEditController* const controller;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::ProcessContext* context = nullptr; // what the host's transport says, if anything
    Steinberg::uint64 lastOutputSilenceFlags = 0;
    bool ready = false, active = false;
};

/** One value for one parameter, at a sample offset. */
class OneChange final : public Steinberg::Vst::IParameterChanges, public Steinberg::Vst::IParamValueQueue
{
public:
    OneChange (Steinberg::Vst::ParamID parameter, Steinberg::int32 offset, Steinberg::Vst::ParamValue newValue) : id (parameter), sampleOffset (offset), value (newValue) {}

    // Offers no further interfaces, so a plug-in can use this object only through the pointer it
    // was handed.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override { return (*object = nullptr), Steinberg::kNoInterface; }
    // The counts are constants and nothing deletes the object, so it can live on the stack as long
    // as it outlasts the process() call.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
    // The object is both the list and its one queue, so index 0 returns itself and any other index
    // null.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override { return index == 0 ? this : nullptr; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override { return nullptr; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& pointValue) override
    {
        // Any other index leaves both outputs untouched.
        if (index != 0)
            return Steinberg::kResultFalse;
        offset = sampleOffset;
        pointValue = value;
        return Steinberg::kResultOk;
    }
    // The content is fixed at construction; adding a point is refused, just as adding a queue is.
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override { return Steinberg::kResultFalse; }

private:
    Steinberg::Vst::ParamID id;
    Steinberg::int32 sampleOffset;
    Steinberg::Vst::ParamValue value;
};
} // namespace quarrick::host
