#include <gtest/gtest.h>
#include <dlfcn.h>
#include "HostSupport.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wunused-parameter", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

using namespace quarrick::host;

namespace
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
} // namespace

TEST (Vst3Module, FactoryAndClassEntriesCarryTheIdentity)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr) << "ModuleEntry, GetPluginFactory and ModuleExit must be exported";

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Quarrick");
    EXPECT_STREQ (info.email, "");
    EXPECT_TRUE (juce::String (info.url).startsWith ("http")) << info.url;
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    ASSERT_EQ (factory2->countClasses(), 2);
    std::vector<std::string> categories;
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 entry;
        ASSERT_EQ (factory2->getClassInfo2 (i, &entry), Steinberg::kResultOk);
        SCOPED_TRACE (entry.category);
        categories.push_back (entry.category);
        EXPECT_STREQ (entry.name, "Quarrick Space");
        EXPECT_STREQ (entry.vendor, "Quarrick");
        EXPECT_STREQ (entry.version, "2.3.0");
        EXPECT_STREQ (entry.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (entry.classFlags, 0u);
        EXPECT_EQ (entry.cardinality, Steinberg::PClassInfo::kManyInstances);
        if (std::string (entry.category) == "Audio Module Class")
        {
            EXPECT_STREQ (entry.subCategories, "Fx");
        }
    }
    EXPECT_EQ (categories, (std::vector<std::string> { "Audio Module Class", "Component Controller Class" }));
    factory2->release();
}
