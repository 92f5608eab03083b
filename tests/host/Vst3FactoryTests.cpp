/*
 * Loads the plug-in through its raw module entry points and checks the identity a host reads from
 * the factory, first the vendor record, then both class entries through the extended factory
 * interface.
 */
#include <gtest/gtest.h>
#include "HostSupport.h"
#include "RawModule.h"

using namespace quarrick::host;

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
    // A successful query hands back a counted reference, which the release at the end of the test
    // gives up.
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    // Fatal on mismatch, because the loop below takes indices 0 and 1 for granted.
    ASSERT_EQ (factory2->countClasses(), 2);
    std::vector<std::string> categories;
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 entry;
        ASSERT_EQ (factory2->getClassInfo2 (i, &entry), Steinberg::kResultOk);
        // Both entries must share name, vendor and version, so the category tells which one
        // failed.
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
    // Order counts here: index 0 must be the audio class and index 1 the controller.
    EXPECT_EQ (categories, (std::vector<std::string> { "Audio Module Class", "Component Controller Class" }));
    factory2->release();
}
