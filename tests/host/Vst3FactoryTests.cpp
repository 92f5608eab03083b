/*
 * Reads the plug-in's VST3 module through the raw Steinberg interfaces, as a host would before it
 * wraps anything. One test goes from the factory to its class entries and compares the identity
 * strings and flags. The other takes the edit controller of a RawPlugin built on the loaded
 * module, collects what it reports per parameter, then compares a chosen few by title.
 */
#include <gtest/gtest.h>
#include "HostSupport.h"
#include "RawModule.h"
#include <map>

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
    // A successful query hands over a counted reference, which the release at the end of the test
    // gives back.
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    ASSERT_EQ (factory2->countClasses(), 2);
    std::vector<std::string> categories;
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 entry;
        ASSERT_EQ (factory2->getClassInfo2 (i, &entry), Steinberg::kResultOk);
        // Both entries share one name, so the category tells which of them failed.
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
    // Compares order as well as content: the processor class must be entry 0 and its controller
    // entry 1.
    EXPECT_EQ (categories, (std::vector<std::string> { "Audio Module Class", "Component Controller Class" }));
    factory2->release();
}

// What a host reads of each parameter decides how it shows it: Ardour shows a two-step parameter
// as an unlabelled switch unless it is a list.
TEST (Vst3Module, ChoicesAreListsAndSwitchesAreNot)
{
    using namespace Steinberg;
    RawModule module;
    ASSERT_NE (module.factory, nullptr);

    RawPlugin plugin (module);
    ASSERT_TRUE (plugin.ready());
    auto* controller = plugin.controller;

    // title: step count, whether a list
    const std::map<juce::String, std::pair<int, bool>> expected {
        { "Mix", { 0, false } },
        { "Time", { 8, true } },
        { "Routing", { 1, true } },
        { "Ping-Pong", { 1, false } },
        { "Kill Dry", { 1, false } },
        { "High Cut", { 0, false } },
    };
    std::map<juce::String, std::pair<int, bool>> found;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        const auto title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        // A step count is one less than the number of values: 0 is continuous, 1 has two states,
        // and 8 for "Time" means nine choices.
        found[title] = { (int) info.stepCount, (info.flags & Vst::ParameterInfo::kIsList) != 0 };
    }
    for (const auto& [title, want] : expected)
    {
        // Must come before the lookups below: operator[] would insert { 0, false } for a missing
        // title, which is just what "Mix" and "High Cut" expect.
        ASSERT_EQ (found.count (title), 1u) << title;
        EXPECT_EQ (found[title].first, want.first) << title << ": step count";
        EXPECT_EQ (found[title].second, want.second) << title << ": kIsList";
    }
}
