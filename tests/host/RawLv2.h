/*
 * Opens the bundle's shared library, instantiates its first plug-in and runs it block by block on
 * buffers this object owns. The constructor does the whole setup: load, find the descriptors, pass
 * the features, connect the ports, activate. Callers then check `ready`, write controls, call
 * run() and read output(). The plug-in keeps the addresses of the buffers and of members here, so
 * the object must stay where it was built and the buffers must keep their size.
 */
#pragma once

#include <dlfcn.h>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "HostSupport.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

namespace quarrick::host
{
/** One instance of the LV2 bundle, driven through the bare LV2 interfaces as a host of its own
    would (JUCE's LV2 hosting turns some values into others before the plug-in sees them). Ports
    in the order the bundle's dsp.ttl lists them: two audio inputs, two outputs, the event input and
    output, latency, free-wheeling, enabled, then one control port per parameter. */
class RawLv2
{
public:
    static constexpr int numAudioPorts = 4, eventIn = 4, eventOut = 5, latency = 6, freeWheeling = 7, enabled = 8,
                         firstParameter = 9, numPorts = firstParameter + 15;

    // A failed step returns early with `ready` still false; the destructor then undoes just the
    // steps that were reached.
    RawLv2 (double sampleRate, int blockSize) : maxBlock (blockSize)
    {
        const auto binary = lv2Bundle().getChildFile ("lib" + lv2Bundle().getFileNameWithoutExtension() + ".so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using GetDescriptor = const LV2_Descriptor* (*) (uint32_t);
        using GetUiDescriptor = const LV2UI_Descriptor* (*) (uint32_t);
        auto getDescriptor = reinterpret_cast<GetDescriptor> (dlsym (library, "lv2_descriptor"));
        auto getUiDescriptor = reinterpret_cast<GetUiDescriptor> (dlsym (library, "lv2ui_descriptor"));
        descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;
        uiDescriptor = getUiDescriptor != nullptr ? getUiDescriptor (0) : nullptr;
        if (descriptor == nullptr)
            return;

        // The option holds the address of `maxBlock`, not a copy of it. The zeroed entry ends the
        // list.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock), map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &uridMap };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] = { &mapFeature, &boundedFeature, &optionsFeature, nullptr };
        // LV2 expects the bundle path to end in a separator, hence the added slash.
        handle = descriptor->instantiate (descriptor, sampleRate, (lv2Bundle().getFullPathName() + "/").toRawUTF8(), features);
        if (handle == nullptr)
            return;

        // Buffers get their final size before any port is connected; resizing one later would
        // leave the plug-in with a stale address.
        for (auto& channel : audio)
            channel.assign ((size_t) blockSize, 0.0f);
        // A NaN leaves a parameter at its default (the wrapper ignores non-finite values).
        controls.assign ((size_t) numPorts, std::numeric_limits<float>::quiet_NaN());
        controls[(size_t) freeWheeling] = 0.0f;
        controls[(size_t) enabled] = 1.0f;
        events[0].assign (256, 0);
        events[1].assign (8192, 0);
        for (int port = 0; port < numAudioPorts; ++port)
            descriptor->connect_port (handle, (uint32_t) port, audio[(size_t) port].data());
        descriptor->connect_port (handle, eventIn, events[0].data());
        descriptor->connect_port (handle, eventOut, events[1].data());
        // Connects ports 6 to 23. Slots 0 to 5 of `controls` stay unused, so that a port number
        // can serve directly as the index.
        for (int port = latency; port < numPorts; ++port)
            descriptor->connect_port (handle, (uint32_t) port, &controls[(size_t) port]);
        if (descriptor->activate != nullptr)
            descriptor->activate (handle);
        ready = true;
    }

    ~RawLv2()
    {
        if (handle != nullptr)
        {
            // Deactivation applies only after activation, and cleanup must run while the library
            // is still loaded.
            if (ready && descriptor->deactivate != nullptr)
                descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
        if (library != nullptr)
            dlclose (library);
    }

    /** One block: the inputs as given, returns the two outputs' samples. Allocates nothing. */
    void run (const float* left, const float* right, int numSamples)
    {
        // Needs `ready`, and at most the constructor's block size, since the audio buffers hold no
        // more than that.
        std::copy (left, left + numSamples, audio[0].begin());
        std::copy (right, right + numSamples, audio[1].begin());
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (events[0].data());
        // The size covers the sequence body alone, which means a block without events.
        in->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
        in->body = { 0, 0 };
        // The plug-in reads its free space from this header and writes its output over it, so it
        // is set again before each run: 8192 × 8 − 8 = 65528 bytes.
        auto* out = reinterpret_cast<LV2_Atom*> (events[1].data());
        *out = { (uint32_t) (events[1].size() * sizeof (uint64_t) - sizeof (LV2_Atom)), chunkType };
        descriptor->run (handle, (uint32_t) numSamples);
    }

    // Channel 0 is port 2 and channel 1 is port 3. The samples last until the next run().
    const float* output (int channel) const { return audio[(size_t) (2 + channel)].data(); }
    // Refers to the memory the port is connected to, so a written value counts from the next
    // run().
    float& control (int port) { return controls[(size_t) port]; }

    // A known URI keeps its number, because emplace leaves an existing entry alone. New ones count
    // up from 1, as LV2 reserves 0 for "no URID".
    LV2_URID map (const char* uri)
    {
        const auto [entry, added] = urids.emplace (uri, (LV2_URID) urids.size() + 1);
        return entry->second;
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2_Handle handle = nullptr;
    bool ready = false;

private:
    int32_t maxBlock;
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map uridMap { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<RawLv2*> (self)->map (uri); } };
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, boundedFeature {}, optionsFeature {};
    std::vector<float> audio[numAudioPorts];
    std::vector<float> controls;
    std::vector<uint64_t> events[2]; // 8-byte aligned atoms
    // Declared after `urids`, which map() needs already constructed. They take numbers 1 and 2,
    // and keeping them spares run() the lookup and its allocations.
    const LV2_URID sequenceType = map (LV2_ATOM__Sequence), chunkType = map (LV2_ATOM__Chunk);
};
} // namespace quarrick::host
