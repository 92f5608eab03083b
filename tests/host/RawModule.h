#pragma once

#include <dlfcn.h>
#include "HostSupport.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wunused-parameter", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace quarrick::host
{
/** The module opened the way a VST3 host's scanner does, without JUCE's hosting layer. */
class RawModule
{
public:
    RawModule()
    {
        const auto binary = vst3Bundle().getChildFile ("Contents/x86_64-linux").getChildFile (vst3Bundle().getFileNameWithoutExtension() + ".so");
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        exitFunction = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));

        if (entry != nullptr && getFactory != nullptr && exitFunction != nullptr && entry (handle))
        {
            entered = true;
            factory = getFactory();
        }
    }

    ~RawModule()
    {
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

/** The module's component and its edit controller, initialised and connected as a host does it. */
struct RawVst3Pair
{
    explicit RawVst3Pair (RawModule& module)
    {
        using namespace Steinberg;
        for (int32 i = 0; module.factory != nullptr && i < module.factory->countClasses(); ++i)
            if (PClassInfo info; module.factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
                module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        TUID controllerId;
        if (component == nullptr || component->initialize (nullptr) != kResultOk || component->getControllerClassId (controllerId) != kResultOk
            || module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (nullptr) != kResultOk)
            return;
        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        ready = true;
    }

    ~RawVst3Pair()
    {
        if (ready)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool ready = false;
};
} // namespace quarrick::host
