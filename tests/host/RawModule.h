/*
 * Loads the VST3 binary with dlopen and follows the module protocol by hand: ModuleEntry, then
 * GetPluginFactory, and ModuleExit at the end. The constructor reports no error; a failure at any
 * step leaves factory null, which callers must check before use. The destructor undoes only the
 * steps that succeeded.
 */
#pragma once

#include <dlfcn.h>
#include "HostSupport.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wunused-parameter", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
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
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call.
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        exitFunction = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));

        // ModuleEntry runs only once ModuleExit is found too, so a successful entry can be paired
        // with its exit.
        if (entry != nullptr && getFactory != nullptr && exitFunction != nullptr && entry (handle))
        {
            entered = true;
            factory = getFactory();
        }
    }

    ~RawModule()
    {
        // The order matters: release and ModuleExit run code inside the library, so dlclose comes
        // last.
        if (factory != nullptr)
            factory->release();
        if (entered)
            exitFunction();
        if (handle != nullptr)
            dlclose (handle);
    }

    // Owned by this object: valid only during its lifetime.
    Steinberg::IPluginFactory* factory = nullptr;

private:
    using Exit = bool (*)();
    void* handle = nullptr;
    Exit exitFunction = nullptr;
    bool entered = false;
};
} // namespace quarrick::host
