#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "effects/EffectSettings.h"
#include "effects/EffectsRack.h"
#include "engine/SampleBank.h"
#include "engine/StrikeVoices.h"
#include "performance/MidiLearn.h"
#include "performance/PerformanceEngine.h"
#include "performance/GrooveMidi.h"
#include "performance/GroovePlayer.h"
#include "presets/PresetLibrary.h"
#include "tunings/TuningStore.h"
#include "harmony/ChordLibrary.h"
#include "parameters/ParameterSlots.h"
#include "parameters/ParameterSnapshots.h"
#include "tunings/Tuning.h"
#include "processor/EditHistory.h"
#include "processor/UiEventQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace handpan
{
/** The sample rates and block sizes the instrument is prepared for; anything else (NaN,
    infinity, 1 Hz, a block of 0 or a billion samples) is refused and leaves it silent. */
inline constexpr double lowestSampleRate = 8000.0;
inline constexpr double highestSampleRate = 768000.0;
inline constexpr int largestBlockSize = 1 << 20;
bool isSaneStreamFormat (double rate, int maximumBlockSize) noexcept;

/** The instrument as the host sees it: owns every runtime part and runs the audio callback. */
class HandpanProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** The tunings file and the preset folder default to the user's application data folder
        when empty (as the plug-in creates them); tests pass their own. */
    explicit HandpanProcessor (const juce::File& customTuningsFile = {}, const juce::File& presetFolder = {});
    ~HandpanProcessor() override;

    /** The host parameters in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    //==============================================================================================
    const juce::String getName() const override { return "Tavik Handpan"; }

    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // Editor-facing, message thread.

    /** Queues one event for the audio thread; false when the queue is full and the event is
        lost. A panic is never queued and never lost: it raises the stop flag. */
    bool postUiEvent (const UiEvent& event);

    PerformanceSnapshot performanceSnapshot() const;
    ChordSnapshot chordSnapshot() const;
    EffectSettings effectSettings() const;

    /** The voices' activity level and sounding note of a field, for the editor. */
    FieldActivity fieldActivity (int field) const noexcept { return voices.fieldActivity (field); }
    /** The voices' activity level of the Gu, as a field's, for the editor. */
    float guActivity() const noexcept { return voices.guActivity(); }
    /** The voices' activity level of the knocks at the rim (0) or between the fields (1). */
    float knockActivity (int position) const noexcept { return voices.knockActivity (position); }
    /** The stroke strikes play now: the "Stroke" parameter's, or a key switch's since the
        parameter last changed. */
    Stroke currentStroke() const noexcept { return voices.currentStroke(); }
    /** The keys that play strokes under the current mapping (key switches, Gu, knocks). */
    StrokeKeys strokeKeys() const { return strokeKeysOf (performanceSnapshot()); }
    /** The performance engine's active chord key, -1 when none. */
    int lastChordKey() const noexcept { return engine.lastChordKey(); }

    /** The chord the instrument would voice now: the chord settings and tuning, with the active
        chord key as root and steering key while "Chord keys" plays. */
    Voicing voicedChord() const;
    /** The note a field sounds or would sound: its sounding note while it rings, else its note
        in the voiced chord in "Chord keys" mode, else its tuned note plus the transposition.
        0 for a field outside 0..8. */
    int noteForField (int field) const;

    /** The output peak meter, linear. */
    float outputLevel() const noexcept { return std::max (outputMeter[0].load(), outputMeter[1].load()); }
    /** The peak meter of one output channel (0 left, 1 right), linear. */
    float outputLevel (int channel) const noexcept { return outputMeter[(size_t) (channel != 0 ? 1 : 0)].load(); }
    /** Set when an output sample reached full scale; the editor's clip light clears it. */
    std::atomic<bool> outputClipped { false };

    /** The plain value of the parameter with this ID; 0 for an unknown ID. Looks the ID up by
        name, so it belongs to the message thread: the audio thread reads parameterSlots. */
    float parameterValue (const juce::String& id) const;
    /** Sets a parameter from its plain value inside a change gesture, notifying the host;
        an unknown ID does nothing. */
    void setParameterValue (const juce::String& id, float value);

    //==============================================================================================
    // MIDI learn and the window, message thread; both are saved in the state document.
    /** The controller bindings; the audio thread reads them and notes each bound controller's
        value, applyMidiLearn hands the values on to the parameters. */
    MidiLearn& midiLearn() noexcept { return learnt; }
    /** Arms learning for the parameter with this ID (empty: stop learning). */
    void learnMidiController (const juce::String& parameterId);
    /** Forgets the controller bound to the parameter with this ID. */
    void forgetMidiController (const juce::String& parameterId);
    /** The controller bound to the parameter with this ID, -1 for none. */
    int midiControllerOf (const juce::String& parameterId) const;
    /** The ID of the parameter being learnt, empty when none. */
    juce::String midiLearnTarget() const;
    /** Binds what learning heard and applies the bound controllers' latest values (a 50 Hz timer
        calls it; tests may too). */
    void applyMidiLearn();
    /** What the last learning said: the controller learnt or why it was refused; changes
        count up in midiLearnRevision. */
    juce::String midiLearnMessage() const { return learnMessage; }
    std::atomic<int> midiLearnRevision { 0 };
    /** The window's size as the player left it; 0 x 0 until the window was first sized. */
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };

    //==============================================================================================
    // Factory content, message thread (or a host thread changing the program).

    /** Returns effect page 0..6 to its defaults, switches it on and applies its preset; an
        unknown page or preset changes nothing. */
    void applyEffectPreset (int page, int index);
    /** Writes factory sound 0..11 over every setting but the tuning and the chord choice, and
        makes it the current program; another index changes nothing. */
    void applyFactorySound (int index);
    /** Writes the chord-key and arpeggio settings of performance preset 0..5; another index
        changes nothing. */
    void applyPerformancePreset (int index);

    //==============================================================================================
    // State and user presets, message thread (state save and restore also on host threads).

    /** The current state document as a tree; an invalid tree when it cannot be made. */
    juce::ValueTree snapshotState();
    /** Saves a state document as the user preset of this name; on success it becomes the
        current preset. On failure lastPresetMessage() says why and nothing changes. */
    bool savePreset (const juce::String& name, const juce::ValueTree& document, bool overwrite,
                     const juce::String& category = {});
    /** Loads a preset file into the instrument; on failure lastPresetMessage() says why and
        nothing changes. */
    bool loadPreset (const juce::File& file);
    /** Makes the named preset the one the settings came from, remembering the values it set. */
    void restoreUserPresetIdentity (const juce::String& name, const juce::String& file, const juce::ValueTree& document,
                                    bool modified);
    /** True when the settings came from a user preset and differ from it. */
    bool isUserPresetModified() const;
    /** The current user preset's name and file name, empty when there is none. */
    juce::String userPresetName() const;
    juce::String userPresetFile() const;
    /** Why the last preset save or load failed; empty after a success. */
    juce::String lastPresetMessage() const;
    /** Forgets the current user preset (a factory sound replaces it). */
    void forgetUserPreset() noexcept { userPreset.present.store (false); }
    PresetLibrary& presets() noexcept { return presetLibrary; }

    //==============================================================================================
    // Tunings, message thread.

    /** Applies entry k of the tuning list (factory tunings, then custom ones); an index outside
        the list changes nothing. The audio thread never sees the nine notes half-applied. */
    void applyTuning (int index);
    /** Saves a custom tuning shared by every instance; on success it becomes the current one.
        On failure tuningStoreMessage() says why. */
    bool saveCustomTuning (const juce::String& name, const std::array<int, 9>& notes, const FieldCents& cents = {});
    /** The nine tuning parameters, rounded. */
    std::array<int, 9> currentTuningNotes() const;
    /** The cent offsets the nine fields sound with (part of the tuning, saved with the state). */
    FieldCents currentTuningCents() const;
    /** Sets one field's cent offset, limited to -50..+50; a field outside 0..8 changes nothing. */
    void setFieldCents (int field, double cents);
    /** The name to show for the current nine notes ("Custom tuning" when no tuning has them). */
    juce::String currentTuningName() const;
    /** Makes a custom tuning of a Scala scale file and an optional keyboard mapping file
        (juce::File() for none), named after the scale file, saves it like any custom tuning and
        applies it. Without a mapping the Ding keeps its note. On failure tuningImportMessage()
        says which line of which file is wrong, or why the tuning was not saved, and nothing
        is written or changed. */
    bool importScala (const juce::File& scale, const juce::File& mapping);
    /** Why the last Scala import failed; empty after a success. */
    juce::String tuningImportMessage() const;
    const TuningStore& tunings() const noexcept { return tuningStore; }
    juce::String tuningStoreMessage() const { return tuningStore.lastError(); }

    //==============================================================================================
    // Grooves, message thread (the set also on host threads with the state).

    /** The twelve grooves of the key-switch range. */
    GrooveSet grooves() const { return grooveExchange.get(); }
    Groove groove (int slot) const { return grooveExchange.get (slot); }
    /** Replaces one groove (slot 0..11) for the player, as an undoable step of this name. */
    void setGroove (int slot, const Groove& groove, const juce::String& stepName = "Edit groove");
    /** Replaces the whole set, without an undo step of its own (a restore, an undo). */
    void setGrooves (const GrooveSet& set) { grooveExchange.set (set); }
    /** The slot playing (-1 none) and its step last struck (-1 none). */
    int playingGroove() const noexcept { return groovePlayer.playingSlot(); }
    int playingGrooveStep() const noexcept { return groovePlayer.playingStep(); }
    /** The keys an exported groove plays the instrument with now: the fields' notes (or pads),
        the Gu and knock keys, the stroke key switches, the tempo and "Groove swing". */
    GrooveKeys grooveKeys() const;

    //==============================================================================================
    // Undo of edits, message thread.

    /** The undo history of the edits made on the message thread; a state restore forgets it. */
    EditHistory& editHistory() noexcept { return history; }
    /** The parameters and the names of the current tuning, factory sound and user preset. */
    EditPoint editPoint() const;
    /** The same without waiting: empty while another thread holds the tuning or preset lock. */
    std::optional<EditPoint> tryEditPoint() const;
    /** Writes back what differs between target and from (each parameter with its own gesture)
        and the names of target. */
    void returnToEditPoint (const EditPoint& target, const EditPoint& from);

    juce::AudioProcessorValueTreeState& parameterTree() noexcept { return tree; }
    const SampleBank& sampleBank() const noexcept { return *bank; }
    /** The voices, for inspection on the audio thread (tests and tools). */
    const StrikeVoices& strikeVoices() const noexcept { return voices; }
    /** Whether steady voices read prepared takes: on in a plug-in or the standalone, off when the
        processor is used directly (tests, tools) unless turned on here before prepareToPlay. */
    void setPreparedReading (bool on) noexcept { voices.setPreparedReading (on); }
    const ChordLibrary& chordLibrary() const noexcept { return *chords; }
    /** The effects rack, for inspection on the audio thread (tests and tools). */
    const EffectsRack& effectsRack() const noexcept { return rack; }

    //==============================================================================================
    // Cross-thread flags and counters, written by exchange.
    std::atomic<int> effectEditorPage { 5 };
    std::atomic<int> editorPage { 0 };
    std::atomic<int> currentFactorySound { 0 };
    std::atomic<double> currentTempo { 100.0 };

    std::atomic<bool> panicRequest { false };
    std::atomic<bool> bulkChange { false };
    std::atomic<bool> resetRequest { false };
    /** Set while the last prepare came with a rate or block size the instrument refuses. */
    std::atomic<bool> insaneFormat { false };

    std::atomic<juce::int64> tuningRevision { 0 };
    std::atomic<juce::int64> stateRevision { 0 };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** The host's tempo (or "Standalone tempo"), whether its transport has just stopped and where
        it stands for the grooves. */
    struct HostTransport
    {
        double tempo = 100.0;
        bool stopped = false;
        GrooveClock groove;
    };
    HostTransport readTransport();
    /** The block's MIDI, the engine's strikes (the phrase's among them) and the groove's, each at
        its sample, and the voices' runs between them. */
    void renderEvents (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    /** One message, host's or the editor keyboard's: to the groove player, else the engine. */
    void takeMidi (const MidiEvent& event, int at);
    void updateOutputMeter (const juce::AudioBuffer<float>& buffer) noexcept;
    /** One event of the editor's, played through the engine. */
    void dispatch (const UiEvent& event);
    GrooveSettings grooveSettings (const PerformanceSnapshot& p, double tempo) const noexcept;
    void dropBlock (juce::MidiBuffer& midi);
    void putStateInHostOrder();
    juce::String restoredTuningName (const juce::String& name, const Tuning& restored) const;
    bool readEditPoint (EditPoint& point, bool wait) const;
    void storeFieldCents (const FieldCents& cents);
    /** A preset load keeps the session's own settings (MIDI learn, the window's size). */
    bool restoreFromBinary (const void* data, int sizeInBytes, bool keepSession = false);
    /** The session's own settings of a restored document: its MIDI learn and the window's size. */
    void restoreSession (const juce::ValueTree& restored);
    juce::RangedAudioParameter* hostParameter (int index) const;

    //==============================================================================================
    // Members in construction order.
    std::shared_ptr<const SampleBank> bank;
    std::shared_ptr<const ChordLibrary> chords; // before the tree: the chord quality choices come from it
    StrikeVoices voices;
    PerformanceEngine engine;
    TuningStore tuningStore;
    PresetLibrary presetLibrary;

    juce::AudioProcessorValueTreeState tree;

    UiEventQueue uiEvents;

    EffectsRack rack;

    GrooveExchange grooveExchange;
    GroovePlayer groovePlayer;

    ParameterSlots parameterSlots;

    mutable juce::CriticalSection tuningLock;
    Tuning currentTuning = Tuning::recorded();
    juce::String importMessage;

    std::array<int, 9> cachedTuning = recordedNotes;
    // The fields' cent offsets: written on the message thread (a tuning change brackets them with
    // tuningRevision), read by the audio thread with the nine notes.
    std::array<std::atomic<double>, 9> fieldCents {};
    std::array<float, 9> cachedCents {};

    double sampleRate = 48000.0;
    bool transportWasPlaying = false;

    mutable juce::CriticalSection presetLock; // after tuningLock when both are taken
    UserPresetIdentity userPreset;
    juce::String presetMessage;

    std::array<std::atomic<float>, 2> outputMeter {};

    EditHistory history { *this };
    MidiLearn learnt;
    juce::String learnMessage;
    struct LearnTimer : juce::Timer
    {
        explicit LearnTimer (HandpanProcessor& p) : owner (p) {}
        void timerCallback() override { owner.applyMidiLearn(); }
        HandpanProcessor& owner;
    } learnTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanProcessor)
};
} // namespace handpan
