// Host state streams through the built VST3 module's own entry points, as a DAW restores a project:
// IComponent::setState, then the controller's setComponentState, so that JUCE's wrapper parses the
// stream before our processor sees it. Afterwards the component saves exactly what it saved before,
// or the state it saves loads into another instance and saves again byte for byte, and every
// parameter the controller shows is within 0..1.
#include <dlfcn.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

using namespace Steinberg;

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
        std::abort();
    }
}

/** A host's memory stream: reads what it holds, appends what is written. Lives on the stack. */
class Stream final : public IBStream, public ISizeableStream
{
public:
    Stream() = default;
    // Copies the input, so the plug-in is never handed the fuzzer's own buffer.
    Stream (const uint8_t* data, size_t size) : bytes (data, data + size) {}

    const std::vector<uint8_t>& contents() const { return bytes; }

    // Both bases derive from FUnknown, so a plain cast to it would be ambiguous; the IBStream side
    // answers for it every time, which keeps the object's identity stable. A granted interface
    // counts as one more reference.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *object = static_cast<ISizeableStream*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    // Reaching zero frees nothing, since the object belongs to the scope that declared it.
    uint32 PLUGIN_API release() override { return --references; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // position never passes bytes.size(), so the subtraction cannot wrap. With 10 bytes held
        // and position 8, a request for 4 copies 2 and still returns kResultOk: the end of the
        // stream shows only in the count. A negative request reads nothing.
        const auto count = numBytes > 0 ? std::min ((size_t) numBytes, bytes.size() - position) : 0;
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto* from = static_cast<const uint8_t*> (buffer);
        // Overwrites from the current position and grows only past the end: 10 bytes, position 8
        // and 4 written give 12 bytes.
        bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
        std::memcpy (bytes.data() + position, from, (size_t) numBytes);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position
                                                                      : (int64) bytes.size();
        // The end itself is a valid position; anything beyond it is refused with position
        // unchanged, which the subtraction in read relies on.
        if (base + offset < 0 || base + offset > (int64) bytes.size())
            return kResultFalse;
        position = (size_t) (base + offset);
        if (result != nullptr)
            *result = (int64) position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* result) override
    {
        if (result != nullptr)
            *result = (int64) position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    uint32 references = 1;
};

// Both are filled in by LLVMFuzzerInitialize and must be set before an Instance is constructed.
IPluginFactory* factory = nullptr;
TUID componentClass {};

/** A component and its controller, created, initialised and connected as a host does. */
struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

    // The order matters: the controller's class ID comes from the initialised component, and both
    // sides are initialised before they are connected. The two queryInterface calls hand over
    // references that the destructor releases.
    Instance()
    {
        check (factory->createInstance (componentClass, Vst::IComponent::iid, (void**) &component) == kResultOk, "the factory creates a component");
        check (component->initialize (nullptr) == kResultOk, "the component initialises");
        TUID controllerClass {};
        check (component->getControllerClassId (controllerClass) == kResultOk, "the component names its controller");
        check (factory->createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller) == kResultOk, "the factory creates a controller");
        check (controller->initialize (nullptr) == kResultOk, "the controller initialises");
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        check (componentPoint != nullptr && controllerPoint != nullptr, "both sides can be connected");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // Undoes the constructor from the end: the sides are disconnected before either is terminated,
    // and each is terminated before its last reference held here is dropped.
    ~Instance()
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    // Results are ignored because refusing a damaged stream is allowed; the caller finds out what
    // happened by saving afterwards.
    void restore (const uint8_t* data, size_t size)
    {
        Stream stream (data, size);
        component->setState (&stream);
        // setState may have moved the read position, so without the rewind the controller would
        // see only what is left.
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
    }

    std::vector<uint8_t> save()
    {
        Stream stream;
        check (component->getState (&stream) == kResultOk, "the component saves its state");
        return stream.contents();
    }

    // Asks the controller, not the component, so it covers what setComponentState made of the
    // stream. NaN fails the isfinite test.
    void checkEveryParameterInRange()
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            check (controller->getParameterInfo (i, info) == kResultOk, "every parameter has its info");
            const auto value = controller->getParamNormalized (info.id);
            check (std::isfinite (value) && value >= 0.0 && value <= 1.0, "every parameter is within 0..1");
        }
    }
};

/** Two instances for the whole run, each put back into one saved state before every input:
    creating a component and controller per input would cost most of the time. */
Instance* target = nullptr;
Instance* other = nullptr;
// What a fresh target saves: the state both instances are reset to, and the baseline that tells
// whether an input changed anything.
std::vector<uint8_t> startState;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The environment variable overrides the path compiled in through the macro of the same name.
    const char* binary = std::getenv ("QUARRICK_VST3_BINARY");
    binary = binary != nullptr ? binary : QUARRICK_VST3_BINARY;
    // RTLD_NOW resolves the module's functions here, so a missing one fails at load and not in the
    // middle of a run. RTLD_LOCAL keeps its symbols from resolving references in libraries loaded
    // later.
    auto* module = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", binary, dlerror());
        std::exit (1);
    }

    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    check (entry != nullptr && getFactory != nullptr, "the module exports ModuleEntry and GetPluginFactory");
    check (entry (module), "ModuleEntry succeeds");
    factory = getFactory();
    check (factory != nullptr, "the module has a factory");

    bool found = false;
    for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
    {
        PClassInfo info {};
        // The first class of the audio category wins; classes of another category, such as a
        // controller, are passed over.
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentClass, info.cid, sizeof (TUID));
            found = true;
        }
    }
    check (found, "the factory lists an audio module class");

    // Never unloaded or destroyed: libFuzzer leaves through exit(), and the module's statics go
    // with the process.
    target = new Instance();
    other = new Instance();
    startState = target->save();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Stream reports its counts as int32, and this is the largest one. Returning -1 keeps the
    // input out of the corpus.
    if (size > 0x7fffffff)
        return -1;

    // Replaces what the previous input left, so that a finding can be reproduced from its own
    // input.
    target->restore (startState.data(), startState.size());
    target->restore (data, size);
    const auto saved = target->save();
    if (saved == startState)
        return 0;
    target->checkEveryParameterInRange();

    other->restore (startState.data(), startState.size());
    // Loads what target saved, not the raw input, so the comparison tests the plug-in's own output
    // as a round trip.
    other->restore (saved.data(), saved.size());
    check (other->save() == saved, "an adopted state saves again byte for byte in another instance");
    other->checkEveryParameterInRange();
    return 0;
}
