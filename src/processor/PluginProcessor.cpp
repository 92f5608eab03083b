#include "PluginProcessor.h"
#include "FactoryPrograms.h"
#include "ParameterIds.h"
#include "ParameterText.h"
#include "StandaloneQuit.h"
#include "StateCodec.h"

namespace ids = quarrick::ids;

namespace
{
constexpr const char* stateType = "PARAMS";
constexpr const char* programNameProperty = "programName";
constexpr const char* presetFolderName = "QuarrickSpace Presets";
constexpr float notifyThreshold = 0.0001f;

// Hosts have seen hint 1 on every parameter, the later additions' too.
constexpr int parameterVersionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const quarrick::ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, parameterVersionHint };
    switch (spec.kind)
    {
        case quarrick::ParameterKind::number:
        {
            const auto& r = spec.range;
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withLabel (spec.unit.label)
                                        .withStringFromValueFunction ([toText = spec.unit.toText] (float v, int) { return toText (v); })
                                        .withValueFromStringFunction (spec.unit.fromText);
            return std::make_unique<juce::AudioParameterFloat> (id, spec.name, juce::NormalisableRange<float> (r.minimum, r.maximum, r.step, r.skew),
                                                                spec.defaultValue, attributes);
        }
        case quarrick::ParameterKind::choice:
        {
            const juce::StringArray entries (spec.choices.names, spec.choices.size);
            const auto attributes = juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                [entries] (const juce::String& text) { return quarrick::choiceFromText (entries, text); });
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, entries, (int) spec.defaultValue, attributes);
        }
        case quarrick::ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f,
                                                               juce::AudioParameterBoolAttributes().withValueFromStringFunction (quarrick::switchFromText));
    }
    jassertfalse;
    return {};
}

bool hasEntry (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            return true;
    return false;
}

juce::ValueTree firstEntry (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            return child;
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QuarrickSpaceAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : quarrick::parameterTable)
        layout.add (makeParameter (spec));
    return layout;
}

QuarrickSpaceAudioProcessor::QuarrickSpaceAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout()),
      engine (engineParameters())
{
    if (wrapperType == wrapperType_Standalone)
        quarrick::quitStandaloneOnTermination();
}

QuarrickSpaceAudioProcessor::~QuarrickSpaceAudioProcessor() = default;

quarrick::EngineParameters QuarrickSpaceAudioProcessor::engineParameters() const
{
    quarrick::EngineParameters inputs;
    for (const auto& spec : quarrick::parameterTable)
        inputs.*spec.engineInput = parameters.getRawParameterValue (spec.id);
    return inputs;
}

const juce::String QuarrickSpaceAudioProcessor::getName() const
{
    return "Quarrick Space";
}

//==============================================================================
void QuarrickSpaceAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples (0);
}

void QuarrickSpaceAudioProcessor::releaseResources()
{
    engine.releaseResources();
}

double QuarrickSpaceAudioProcessor::readHostTempo() const
{
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                return *bpm;
    return 0.0;
}

void QuarrickSpaceAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    engine.process (buffer, readHostTempo());
    hostSync.blockProcessed();
}

void QuarrickSpaceAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    engine.process (buffer, readHostTempo(), true);
    hostSync.blockProcessed();
}

double QuarrickSpaceAudioProcessor::getTailLengthSeconds() const
{
    return engine.isSleeping() ? 0.0 : 40.0;
}

bool QuarrickSpaceAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

//==============================================================================
int QuarrickSpaceAudioProcessor::getNumPrograms()
{
    return (int) quarrick::factoryPrograms.size();
}

int QuarrickSpaceAudioProcessor::getCurrentProgram()
{
    hostSync.reportRestoredValues();
    const juce::ScopedLock lock (stateLock);
    for (size_t i = 0; i < quarrick::factoryPrograms.size(); ++i)
        if (currentProgramName == quarrick::factoryPrograms[i].name)
            return (int) i;
    return 0;
}

juce::String QuarrickSpaceAudioProcessor::getCurrentProgramName() const
{
    const juce::ScopedLock lock (stateLock);
    return currentProgramName;
}

void QuarrickSpaceAudioProcessor::setCurrentProgram (int index)
{
    applyFactoryProgram (index);
}

const juce::String QuarrickSpaceAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};
    return quarrick::factoryPrograms[(size_t) index].name;
}

juce::StringArray QuarrickSpaceAudioProcessor::getFactoryProgramNames()
{
    juce::StringArray names;
    for (const auto& program : quarrick::factoryPrograms)
        names.add (program.name);
    return names;
}

void QuarrickSpaceAudioProcessor::setParameterPlain (const char* id, float plainValue)
{
    if (auto* param = parameters.getParameter (id))
    {
        const auto& range = parameters.getParameterRange (id);
        param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    }
}

void QuarrickSpaceAudioProcessor::applyFactoryProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    const auto& p = quarrick::factoryPrograms[(size_t) index];
    {
        const juce::ScopedLock lock (stateLock);

        for (const auto& spec : quarrick::parameterTable)
            setParameterPlain (spec.id, p.valueOf (spec.id));

        currentProgramName = p.name;
        hostSync.programApplied();
    }
    programChanges.changed();
}

//==============================================================================
juce::ValueTree QuarrickSpaceAudioProcessor::copyStateForSaving()
{
    const juce::ScopedLock lock (stateLock);
    auto state = parameters.copyState();
    state.setProperty (programNameProperty, currentProgramName, nullptr);
    return state;
}

void QuarrickSpaceAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = quarrick::StateCodec::writeStateBlock (copyStateForSaving());
}

void QuarrickSpaceAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes > 0 && adoptState (quarrick::StateCodec::readStateBlock (data, (size_t) sizeInBytes)))
        hostSync.stateRestored();
}

bool QuarrickSpaceAudioProcessor::adoptState (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return false;

    {
        const juce::ScopedLock lock (stateLock);
        if (tree.hasProperty (programNameProperty))
            currentProgramName = tree.getProperty (programNameProperty).toString();
        applyStateTree (tree);
    }
    programChanges.changed();
    return true;
}

void QuarrickSpaceAudioProcessor::applyStateTree (const juce::ValueTree& tree)
{
    const juce::ScopedLock lock (stateLock);
    std::vector<const char*> absentLaterParameters;
    for (const auto* id : ids::laterAdditions)
        if (! hasEntry (tree, id))
            absentLaterParameters.push_back (id);

    // JUCE 7 resets a parameter without an entry to its default; give it an entry holding its
    // current value instead, so that a partial state only changes what it names.
    auto adopted = tree.createCopy();
    // Each known value is read once, safely, and brought into its range, so that neither a "nan"
    // nor an overlong exponent (which JUCE's own reader overflows on) reaches a parameter.
    for (auto child : adopted)
        if (auto* param = parameters.getParameter (child.getProperty ("id").toString()); param != nullptr && child.hasProperty ("value"))
        {
            const auto value = (float) quarrick::leadingNumber (child.getProperty ("value").toString());
            child.setProperty ("value", param->getNormalisableRange().snapToLegalValue (value), nullptr);
        }
    for (const auto* id : ids::all)
        if (! hasEntry (adopted, id))
            adopted.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", parameters.getRawParameterValue (id)->load() } }), nullptr);

    parameters.replaceState (adopted);

    for (auto* param : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (withId == nullptr)
            continue;

        const auto entry = firstEntry (adopted, withId->getParameterID());
        if (! entry.isValid() || ! entry.hasProperty ("value"))
            continue;

        const auto target = withId->convertTo0to1 ((float) entry.getProperty ("value"));
        if (std::abs (withId->getValue() - target) > notifyThreshold)
            withId->setValueNotifyingHost (target);
    }

    for (const auto* id : absentLaterParameters)
        if (auto* param = parameters.getParameter (id))
            param->setValueNotifyingHost (param->getDefaultValue());
}

//==============================================================================
juce::File QuarrickSpaceAudioProcessor::getPresetFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (presetFolderName);
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

bool QuarrickSpaceAudioProcessor::savePresetToFile (const juce::File& file)
{
    // A folder in the way would be replaced if it were empty.
    if (file == juce::File() || file.isDirectory())
        return false;

    const auto text = quarrick::StateCodec::writePresetText (copyStateForSaving());
    if (text.isEmpty())
        return false;

    // The whole text goes to a file beside the target, which replaces the target only once its size
    // is checked: the file stream does not report a short write (a full disk), which would otherwise
    // leave a truncated preset in place of a good one.
    const auto numBytes = text.getNumBytesAsUTF8();
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.toRawUTF8(), numBytes))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.getFile().getSize() == (juce::int64) numBytes && temporary.overwriteTargetFileWithTemporary();
}

bool QuarrickSpaceAudioProcessor::loadPresetFromFile (const juce::File& file)
{
    return adoptState (quarrick::StateCodec::readPresetFile (file));
}
