/*
 * Connects the host to the audio engine: it builds the parameters from one table, hands the engine
 * pointers to their live values, and feeds it audio in blocks no longer than it was prepared for.
 * Host states and preset files take one path in, from StateCodec through adoptState to
 * applyStateTree, and one path out through copyStateForSaving. Program changes, saves and loads
 * share stateLock, which guards the program name and keeps a save from catching a half-applied
 * program; the audio path does not take it.
 */
#include "PluginProcessor.h"
#include "FactoryPrograms.h"
#include "ParameterIds.h"
#include "ParameterText.h"
#include "StandaloneQuit.h"
#include "StateCodec.h"

namespace ids = quarrick::ids;

namespace
{
// StateCodec refuses a root element of any other name, case aside, so changing this alone would
// make saved states unreadable.
constexpr const char* stateType = "PARAMS";
constexpr const char* programNameProperty = "programName";
constexpr const char* presetFolderName = "QuarrickSpace Presets";
// Measured on the normalised 0 to 1 scale, so it is one ten-thousandth of a parameter's travel
// whatever its unit.
constexpr float notifyThreshold = 0.0001f;

// Hosts have seen hint 1 on every parameter, the later additions' too.
constexpr int parameterVersionHint = 1;

/** A parameter that keeps its last finite value when a caller sets a NaN: JUCE's classes store
    whatever they are given, and the engine, the host and the saved state would all take it up. */
template <typename Base, typename ChangedValue>
class FiniteParameter : public Base
{
public:
    using Base::Base;

private:
    // JUCE calls this after the new value has been stored, so a NaN is replaced rather than
    // prevented. The setValue below calls this method once more, now with a finite value, and the
    // recursion ends there. The cast to the base class is needed because JUCE's concrete parameter
    // classes make getValue and setValue private.
    void valueChanged (ChangedValue) override
    {
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);
        const auto normalised = parameter.getValue();
        if (std::isfinite (normalised))
            lastFinite.store (normalised, std::memory_order_relaxed);
        else
            parameter.setValue (lastFinite.load (std::memory_order_relaxed));
    }

    // Starting from the default gives a NaN that arrives before any finite value something to fall
    // back on. Base is fully constructed by the time this member is initialised, so its default
    // can be asked for.
    std::atomic<float> lastFinite { static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue() };
};

using FloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;

/** JUCE's choice range rounds a NaN to the first entry before anyone sees it; this one, otherwise
    the same, keeps it a NaN for FiniteParameter to refuse. */
class ChoiceParameter final : public FiniteParameter<juce::AudioParameterChoice, int>
{
public:
    // The base classes are built before nanKeepingRange exists. Virtual calls made during their
    // construction do not reach the override below, so the range is not read too early.
    ChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& entries, int defaultIndex,
                     const juce::AudioParameterChoiceAttributes& attributes)
        : FiniteParameter (id, name, entries, defaultIndex, attributes), nanKeepingRange (rangeFor (entries.size()))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return nanKeepingRange; }

private:
    static juce::NormalisableRange<float> rangeFor (int numEntries)
    {
        // The functions are, in order: from normalised, to normalised, and snap. With four entries
        // the end is 3, so a normalised 0.6 becomes 1.8, snaps to index 2 and goes back as 2/3.
        // jlimit lets a NaN through because its comparisons are all false, and the snap passes it
        // on instead of rounding it.
        juce::NormalisableRange<float> range {
            0.0f, (float) numEntries - 1.0f, [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
            [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
            [] (float start, float end, float v) { return std::isnan (v) ? v : (float) juce::roundToInt (juce::jlimit (start, end, v)); }
        };
        // The constructor that takes functions has no argument for the step, so it is set
        // afterwards.
        range.interval = 1.0f;
        return range;
    }

    const juce::NormalisableRange<float> nanKeepingRange;
};
using SwitchParameter = FiniteParameter<juce::AudioParameterBool, bool>;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const quarrick::ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, parameterVersionHint };
    switch (spec.kind)
    {
        case quarrick::ParameterKind::number:
        {
            const auto& r = spec.range;
            // JUCE also passes a maximum text length to the display function; it is ignored, so
            // the text keeps its full form.
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withLabel (spec.unit.label)
                                        .withStringFromValueFunction ([toText = spec.unit.toText] (float v, int) { return toText (v); })
                                        .withValueFromStringFunction (spec.unit.fromText);
            return std::make_unique<FloatParameter> (id, spec.name, juce::NormalisableRange<float> (r.minimum, r.maximum, r.step, r.skew),
                                                     spec.defaultValue, attributes);
        }
        case quarrick::ParameterKind::choice:
        {
            const juce::StringArray entries (spec.choices.names, spec.choices.size);
            // The entries are captured by value because the function lives on in the parameter
            // after this call returns.
            const auto attributes = juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                [entries] (const juce::String& text) { return quarrick::choiceFromText (entries, text); });
            return std::make_unique<ChoiceParameter> (id, spec.name, entries, (int) spec.defaultValue, attributes);
        }
        case quarrick::ParameterKind::toggle:
            return std::make_unique<SwitchParameter> (id, spec.name, spec.defaultValue > 0.5f,
                                                      juce::AudioParameterBoolAttributes().withValueFromStringFunction (quarrick::switchFromText));
    }
    jassertfalse;
    return {};
}

// Gives nullptr for an id outside the table; applyStateTree then leaves that entry's value as it
// was stored.
const quarrick::ParameterSpec* findSpec (const juce::String& id)
{
    for (const auto& spec : quarrick::parameterTable)
        if (id == spec.id)
            return &spec;
    return nullptr;
}

/** A stored value as a plain value: a plain number as it is, other text as the parameter reads
    typed text. Nothing when neither gives a number ("nan", "inf", "abc"). */
std::optional<float> storedPlainValue (const quarrick::ParameterSpec& spec, const juce::String& text)
{
    // Digits too many for a double read as an infinity, and are brought into the range like 1e30.
    if (const auto number = quarrick::plainNumber (text))
        return (float) *number;

    // Only text that is not a bare number gets here. For a choice this means that "2" has already
    // been taken as index 2, even if an entry had that name, and for a switch that "1" and "0" are
    // settled.
    switch (spec.kind)
    {
        case quarrick::ParameterKind::number:
        {
            // fromText gives 0 for text without a number, which could not be told from a real 0.
            // Asking first lets "abc" load as the default instead.
            if (! quarrick::hasLeadingNumber (text))
                return std::nullopt;
            const auto value = spec.unit.fromText (text);
            return std::isnan (value) ? std::nullopt : std::optional<float> (value);
        }
        case quarrick::ParameterKind::choice:
        {
            const auto index = quarrick::choiceFromText (juce::StringArray (spec.choices.names, spec.choices.size), text);
            return index < 0 ? std::nullopt : std::optional<float> ((float) index);
        }
        case quarrick::ParameterKind::toggle:
            // switchWord is used rather than switchFromText because the latter turns unreadable
            // text into false, and the caller could no longer fall back to the default.
            if (const auto on = quarrick::switchWord (text))
                return *on ? 1.0f : 0.0f;
            return std::nullopt;
    }
    return std::nullopt;
}

// Looks only at the id, so an entry that has no value still counts as present.
bool hasEntry (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            return true;
    return false;
}

// With duplicate ids the first entry wins; when there is none, the returned tree is invalid.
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
    // The order of the table becomes the order of the parameter list that the host sees.
    for (const auto& spec : quarrick::parameterTable)
        layout.add (makeParameter (spec));
    return layout;
}

// The parameters member is declared before the engine, so it is already complete when
// engineParameters collects pointers into it, and it outlives the engine on destruction.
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
    // Each table row names, as a pointer to member, the engine input it feeds.
    // getRawParameterValue returns the address of the parameter's atomic value, so later changes
    // reach the engine without being copied here.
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

// The play head, its position and the tempo in it may each be missing; 0.0 then stands for no
// known tempo.
double QuarrickSpaceAudioProcessor::readHostTempo() const
{
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                return *bpm;
    return 0.0;
}

void QuarrickSpaceAudioProcessor::processInPieces (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // A block longer than prepared plays as the same audio sent in prepared pieces. The views
    // refer to the buffer's channels and allocate nothing for up to 31 channels.
    const auto bpm = readHostTempo();
    const auto piece = engine.getPreparedBlockSize();
    const auto numSamples = buffer.getNumSamples();
    // With 512 samples prepared, a block of 1200 is processed as 512, 512 and 176. The tempo was
    // read once above, so the pieces of one block share it.
    if (numSamples <= piece || buffer.getNumChannels() >= 32)
        engine.process (buffer, bpm, bypassed);
    else
        for (int start = 0; start < numSamples; start += piece)
        {
            // The view writes straight into the host's buffer, so nothing has to be copied back.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (piece, numSamples - start));
            engine.process (view, bpm, bypassed);
        }
    // Called once per host block, however many pieces it was cut into.
    hostSync.blockProcessed();
}

void QuarrickSpaceAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInPieces (buffer, false);
}

void QuarrickSpaceAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInPieces (buffer, true);
}

double QuarrickSpaceAudioProcessor::getTailLengthSeconds() const
{
    return engine.isSleeping() ? 0.0 : 40.0;
}

bool QuarrickSpaceAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match, so mono to stereo is refused as well as anything wider than
    // stereo.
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
    // The current program is kept by name, not by index. A name that matches no factory program,
    // such as one from a loaded state, also gives 0, so 0 alone does not prove that the first
    // program is active.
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
    // The range check must come before the cast below, which would turn a negative index into a
    // huge one.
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
        // The plain value is clamped and snapped in its own unit first, then normalised, because
        // setValueNotifyingHost expects 0 to 1.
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
        // Held over the whole loop and the name, so that a save from another thread gets either
        // the old program or the new one, not a mixture.
        const juce::ScopedLock lock (stateLock);

        for (const auto& spec : quarrick::parameterTable)
            setParameterPlain (spec.id, p.valueOf (spec.id));

        currentProgramName = p.name;
        hostSync.programApplied();
    }
    // Sent after the lock is released. It only triggers an asynchronous update, so listeners run
    // later on the message thread and can then ask for the new name.
    programChanges.changed();
}

//==============================================================================
juce::ValueTree QuarrickSpaceAudioProcessor::copyStateForSaving()
{
    const juce::ScopedLock lock (stateLock);
    // copyState returns a separate tree, so the program name goes into the saved copy and not into
    // the live state.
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
    // The size is tested before the cast, which would make a negative one enormous. A refused
    // block leaves parameters and program name as they were, and hostSync is not told of a
    // restore.
    if (sizeInBytes > 0 && adoptState (quarrick::StateCodec::readStateBlock (data, (size_t) sizeInBytes)))
        hostSync.stateRestored();
}

bool QuarrickSpaceAudioProcessor::adoptState (const juce::ValueTree& tree)
{
    // StateCodec signals a refusal with an invalid tree, so this check comes before anything is
    // changed.
    if (! tree.isValid())
        return false;

    {
        const juce::ScopedLock lock (stateLock);
        // A state without a program name keeps the current one.
        if (tree.hasProperty (programNameProperty))
            currentProgramName = tree.getProperty (programNameProperty).toString();
        applyStateTree (tree);
    }
    programChanges.changed();
    return true;
}

void QuarrickSpaceAudioProcessor::applyStateTree (const juce::ValueTree& tree)
{
    // adoptState already holds this lock, and JUCE's CriticalSection may be entered again by the
    // same thread. It is taken here too because this method is public and can be called directly.
    const juce::ScopedLock lock (stateLock);
    // Collected from the tree as it arrived, because the filling-in below gives the missing
    // parameters entries and the difference would be lost.
    std::vector<const char*> absentLaterParameters;
    for (const auto* id : ids::laterAdditions)
        if (! hasEntry (tree, id))
            absentLaterParameters.push_back (id);

    // JUCE 7 resets a parameter without an entry to its default; give it an entry holding its
    // current value instead, so that a partial state only changes what it names.
    auto adopted = tree.createCopy();
    // Each known value is read once, safely, and brought into its range, so that neither a "nan"
    // nor an overlong exponent (which JUCE's own reader overflows on) reaches a parameter. A value
    // that reads as no number loads as the default, as an entry without a value does.
    for (auto child : adopted)
        if (const auto* spec = findSpec (child.getProperty ("id").toString()); spec != nullptr && child.hasProperty ("value"))
        {
            // "9.5 kHz" for a frequency becomes 9500 here and "abc" becomes the default; the snap
            // on the next line then brings something like 1e30 down to the maximum.
            const auto value = storedPlainValue (*spec, child.getProperty ("value").toString()).value_or (spec->defaultValue);
            child.setProperty ("value", parameters.getParameter (spec->id)->getNormalisableRange().snapToLegalValue (value), nullptr);
        }
    // This covers missing later additions too, for the moment with their current values; the last
    // loop of this method sets those to their defaults.
    for (const auto* id : ids::all)
        if (! hasEntry (adopted, id))
            adopted.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", parameters.getRawParameterValue (id)->load() } }), nullptr);

    // From here on the parameters change, so the tree has to be complete and its known values
    // within range by this point.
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
        // Only parameters that replaceState has left away from their stored value are set again,
        // which spares the host a second notification for the others.
        if (std::abs (withId->getValue() - target) > notifyThreshold)
            withId->setValueNotifyingHost (target);
    }

    // Has to come last, since it overrides the current values filled in above. A state from before
    // these parameters existed therefore loads the same whatever was set earlier. getDefaultValue
    // is already normalised, as the setter expects.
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
    // The destructor deletes the temporary file if it is still there, so the early returns below
    // leave nothing behind and the target untouched.
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the file is measured and moved; Windows would
        // not let an open file replace the target.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.toRawUTF8(), numBytes))
            return false;
        // Pushes out what the stream still buffers, so that a failure shows in its status while it
        // can still be asked.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The size is compared first, and a mismatch skips the replacement altogether.
    return temporary.getFile().getSize() == (juce::int64) numBytes && temporary.overwriteTargetFileWithTemporary();
}

bool QuarrickSpaceAudioProcessor::loadPresetFromFile (const juce::File& file)
{
    // A file that cannot be read or is refused gives an invalid tree, so the result is false and
    // the current settings stay.
    return adoptState (quarrick::StateCodec::readPresetFile (file));
}
