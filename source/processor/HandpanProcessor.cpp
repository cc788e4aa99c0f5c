#include "processor/HandpanProcessor.h"

#include "editor/HandpanEditor.h"
#include "parameters/FactorySounds.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterText.h"
#include "performance/GrooveLibrary.h"

#include <cmath>

namespace handpan
{
namespace
{
constexpr int editorChannel = 0;             // the editor's keyboard plays on MIDI channel 1
constexpr int grooveKeyNote = 200;           // groove strikes: no key lets them go
constexpr int largestRackChunk = 8192;       // the rack works through longer blocks in pieces
constexpr int preparedWaitMs = 30000;        // prepareToPlay waits this long at most for the prepared takes
} // namespace

bool isSaneStreamFormat (double rate, int maximumBlockSize) noexcept
{
    return std::isfinite (rate) && rate >= lowestSampleRate && rate <= highestSampleRate && maximumBlockSize >= 1
           && maximumBlockSize <= largestBlockSize;
}

juce::AudioProcessorValueTreeState::ParameterLayout HandpanProcessor::layout() { return parameterLayout(); }

HandpanProcessor::HandpanProcessor (const juce::File& customTuningsFile, const juce::File& presetFolder)
    : juce::AudioProcessor (BusesProperties().withOutput ("Stereo", juce::AudioChannelSet::stereo(), true)),
      bank (sharedSampleBank()),
      chords (sharedChordLibrary()),
      voices (bank),
      engine (voices, *chords),
      tuningStore (customTuningsFile),
      presetLibrary (presetFolder),
      tree (*this, nullptr, "TavikHandpanState", layout())
{
    parameterSlots.bind (tree);
    putStateInHostOrder();
    grooveExchange.set (factoryGrooveSet());

    // Hosts read the latency before they prepare: it is the one the rack will have at the
    // rate it assumes until then.
    setLatencySamples (rack.latencySamplesAt (EffectsRack::defaultSampleRate));

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            tree.addParameterListener (withId->getParameterID(), this);

    // In a host (or the standalone) voices at a steady pitch read takes prepared for it. Used
    // directly, as by tests and offline tools, the processor reads every voice through the kernel
    // unless asked: when a set is ready depends on a background thread, so only that way does the
    // same input always give the same output.
    voices.setPreparedReading (wrapperType != wrapperType_Undefined);

    applyFactorySound (0);
    history.clear(); // the first sound is where the history starts, not a step of it
    learnTimer.startTimerHz (50);
}

HandpanProcessor::~HandpanProcessor()
{
    learnTimer.stopTimer();
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            tree.removeParameterListener (withId->getParameterID(), this);
}

//==================================================================================================
void HandpanProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // A rate or block size no audio device has would put every time constant out of range: the
    // instrument stays silent, as it was prepared last, until a host prepares it sanely.
    if (! isSaneStreamFormat (newSampleRate, maximumBlockSize))
    {
        insaneFormat.store (true);
        return;
    }
    insaneFormat.store (false);

    sampleRate = newSampleRate;
    voices.setSettings (performanceSnapshot());
    voices.prepare (sampleRate);
    // The takes for this rate are prepared before the first block, so that the first strikes read
    // them as every later one does (a host's renders of the same input then match).
    voices.prepareTakesNow (preparedWaitMs);
    engine.prepare (sampleRate);
    groovePlayer.prepare (sampleRate);
    rack.prepare (sampleRate, std::min (maximumBlockSize, largestRackChunk), effectSettings());
    setLatencySamples (rack.latencySamples());
    for (auto& m : outputMeter)
        m.store (0.0f);
    transportWasPlaying = false;
}

void HandpanProcessor::releaseResources()
{
    voices.stopAll();
    engine.stop();
    groovePlayer.reset();
    rack.reset();
    for (auto& m : outputMeter)
        m.store (0.0f);
}

bool HandpanProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 0 && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==================================================================================================
void HandpanProcessor::dropBlock (juce::MidiBuffer& midi)
{
    // A restore is writing the parameters: the (cleared) block stays silent and its MIDI is
    // dropped.
    midi.clear();
}

void HandpanProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    if (buffer.getNumChannels() < 2)
        return;
    if (insaneFormat.load())
        return dropBlock (midi);

    const auto stateBefore = stateRevision.load();
    if ((stateBefore & 1) != 0)
        return dropBlock (midi);

    const auto transport = readTransport();
    const double tempo = transport.tempo;
    currentTempo.store (tempo);

    // Tuning hand-over: keep the last complete tuning while a named tuning is being applied.
    const auto tuningBefore = tuningRevision.load();
    auto p = performanceSnapshot();
    if ((tuningBefore & 1) == 0 && tuningRevision.load() == tuningBefore)
    {
        cachedTuning = p.notes;
        cachedCents = p.cents;
    }
    p.notes = cachedTuning;
    p.cents = cachedCents;

    const auto c = chordSnapshot();
    const auto e = effectSettings();

    if (stateRevision.load() != stateBefore)
        return dropBlock (midi);

    voices.setSettings (p);
    engine.update (p, c);
    rack.update (e);

    if (transport.stopped && wrapperType != wrapperType_Standalone)
    {
        engine.transportStopped();
        groovePlayer.transportStopped();
    }

    const bool panic = panicRequest.exchange (false);
    const bool restored = resetRequest.exchange (false);
    const bool stopEverything = panic || restored;
    if (stopEverything)
    {
        voices.stopAll();
        engine.stop();
        groovePlayer.stop();
        rack.reset();
    }

    const int numSamples = buffer.getNumSamples();
    groovePlayer.beginBlock (grooveExchange.read(), grooveSettings (p, tempo), transport.groove, numSamples,
                             c.midiPlay == MidiPlay::chordKeys ? engine.soundingChord() : nullptr);

    uiEvents.drain (! stopEverything, [&] (const UiEvent& event) { dispatch (event); });
    learnt.read (midi, p.mpe);

    renderEvents (buffer, midi);
    groovePlayer.endBlock();

    rack.process (buffer, 0, -1);

    updateOutputMeter (buffer);
    midi.clear();
}

HandpanProcessor::HostTransport HandpanProcessor::readTransport()
{
    // Tempo and transport: the host's tempo when it gives a usable one, else "Standalone tempo".
    HostTransport t;
    t.tempo = parameterSlots.value (ParameterSlots::tempoSlot);
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                t.tempo = *bpm;
            const bool playing = position->getIsPlaying();
            t.stopped = transportWasPlaying && ! playing;
            transportWasPlaying = playing;
            if (const auto ppq = position->getPpqPosition(); playing && ppq.hasValue())
            {
                t.groove.transport = true;
                t.groove.ppq = *ppq;
                if (const auto bar = position->getPpqPositionOfLastBarStart())
                {
                    t.groove.hasBar = true;
                    t.groove.barStartPpq = *bar;
                }
                if (const auto metre = position->getTimeSignature(); metre.hasValue() && metre->denominator > 0)
                    t.groove.barQuarters = metre->numerator * 4.0 / metre->denominator;
            }
        }
    }
    if (t.tempo <= 0.0)
        t.tempo = 100.0;
    return t;
}

void HandpanProcessor::takeMidi (const MidiEvent& event, int at)
{
    // A groove key never reaches the pan.
    if (! groovePlayer.handleMidi (event, at))
        engine.handleMidi (event);
}

void HandpanProcessor::renderEvents (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    // One pass over the block: at each sample where something happens (MIDI, a strike of the
    // phrase, a strike the engine scheduled, a groove's step) it happens first; the voices then
    // render the run of samples up to the next such sample in one go.
    const auto intake = [this] (const juce::MidiMessageMetadata& metadata, int at) {
        takeMidi (decodeMidi (metadata.data, metadata.numBytes), at);
    };
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto event = midi.cbegin();
    const auto end = midi.cend();

    for (int i = 0; i < numSamples;)
    {
        for (; event != end && (*event).samplePosition <= i; ++event)
            intake (*event, i);

        engine.playDue();
        for (GrooveStrike strike; groovePlayer.popDue (i, strike);)
            engine.strikeStroke (strike.stroke, strike.place, strike.velocity, strike.channel, grooveKeyNote, strike.soundNote);

        std::int64_t run = numSamples - i;
        if (event != end)
            run = std::min<std::int64_t> (run, (*event).samplePosition - i);
        run = std::min<std::int64_t> (run, groovePlayer.samplesUntilNext (i));
        run = std::max<std::int64_t> (1, std::min (run, engine.samplesUntilDue()));

        // The engine's clock and the block's own position move on by the run together.
        voices.render (left + i, right + i, (int) run);
        engine.advance (run);
        i += (int) run;
    }

    // Events placed beyond the block's end still count (a lost note-off would hang a note).
    for (; event != end; ++event)
        intake (*event, numSamples - 1);
}

void HandpanProcessor::updateOutputMeter (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Output meter: falls by a factor e every 0.12 s, snaps to 0 below 0.00001.
    const int numSamples = buffer.getNumSamples();
    const auto fall = (float) std::exp (-numSamples / (0.12 * sampleRate));
    for (int channel = 0; channel < 2; ++channel)
    {
        const float peak = buffer.getMagnitude (channel, 0, numSamples);
        if (peak >= 1.0f)
            outputClipped.store (true);
        float level = std::max (outputMeter[(size_t) channel].load() * fall, peak);
        if (! (level > 0.00001f))
            level = 0.0f;
        outputMeter[(size_t) channel].store (level);
    }
}

void HandpanProcessor::dispatch (const UiEvent& event)
{
    switch (event.kind)
    {
        case UiEventKind::strikeField:
            engine.strikeFromEditor (event.field, event.velocity, event.note, event.soundNote, event.ownStroke, event.stroke);
            break;

        case UiEventKind::strikeShell:
            engine.strikeShellFromEditor (event.stroke, event.field, event.velocity, event.note);
            break;

        case UiEventKind::releaseField: engine.releaseEditorKey (event.note); break;

        case UiEventKind::chooseStroke: engine.chooseStroke (event.stroke); break;

        case UiEventKind::playPhrase: engine.playPhrase(); break;

        case UiEventKind::strokeDown: engine.playEditorChord (ChordStroke::strikeDown); break;
        case UiEventKind::strokeUp: engine.playEditorChord (ChordStroke::strikeUp); break;
        case UiEventKind::strokePick: engine.playEditorChord (ChordStroke::arpeggio); break;

        case UiEventKind::keyboardNoteOn:
        {
            const int velocity = juce::jlimit (0, 127, juce::roundToInt (event.velocity * 127.0f));
            takeMidi (MidiEvent::noteOn (editorChannel, juce::jlimit (0, 127, event.note), velocity), 0);
            break;
        }

        case UiEventKind::keyboardNoteOff:
            takeMidi (MidiEvent::noteOff (editorChannel, juce::jlimit (0, 127, event.note)), 0);
            break;

        case UiEventKind::panic:
        default: break;
    }
}

bool HandpanProcessor::postUiEvent (const UiEvent& event)
{
    if (event.kind == UiEventKind::panic)
    {
        panicRequest.store (true);
        return true;
    }
    return uiEvents.push (event);
}

//==================================================================================================
double HandpanProcessor::getTailLengthSeconds() const
{
    const auto p = performanceSnapshot();
    const auto longestTake = [] (const Zone* zone) {
        double seconds = 0.0;
        if (zone != nullptr)
            for (const auto& take : zone->takes)
                seconds = std::max (seconds, take.audio.getNumSamples() / take.sampleRate);
        return seconds;
    };

    // The longest take each field can play, read as slowly as the tuning plays it, with room
    // for a bend of two semitones and the vibrato below it; the shell's strokes at their own pitch.
    const double bendRoom = 2.5;
    double tail = 0.0;
    for (int field = 0; field < numFields; ++field)
    {
        const int note = p.notes[(size_t) field] + p.transpose;
        const double played = note + p.cents[(size_t) field] / 100.0 - bendRoom;
        for (int s = 0; s < numFieldStrokes; ++s)
            if (const auto* zone = bank->zoneFor (field, note, static_cast<Stroke> (s)))
                tail = std::max (tail, std::pow (2.0, (zone->note - played) / 12.0) * longestTake (zone));
    }
    for (const auto& zone : bank->strokeZones())
        if (! isFieldStroke (zone.stroke))
            tail = std::max (tail, std::pow (2.0, bendRoom / 12.0) * longestTake (&zone));

    // The reverb and delay ring on after the voices have ended.
    tail += EffectsRack::effectTailSeconds (effectSettings());
    return tail + 0.1;
}

//==================================================================================================
PerformanceSnapshot HandpanProcessor::performanceSnapshot() const
{
    auto p = makePerformanceSnapshot (parameterSlots);
    for (int field = 0; field < numFields; ++field)
        p.cents[(size_t) field] = (float) fieldCents[(size_t) field].load (std::memory_order_relaxed);
    return p;
}
ChordSnapshot HandpanProcessor::chordSnapshot() const { return makeChordSnapshot (parameterSlots, currentTempo.load()); }
EffectSettings HandpanProcessor::effectSettings() const { return makeEffectSettings (parameterSlots, currentTempo.load()); }

Voicing HandpanProcessor::voicedChord() const
{
    const auto c = chordSnapshot();
    const int key = c.midiPlay == MidiPlay::chordKeys ? lastChordKey() : -1;
    const int root = key >= 0 ? key % 12 : c.chordRoot;
    const auto p = performanceSnapshot();
    return chords->chooseVoicing (root, c.chordQuality, c.chordVoicing, c.chordBass,
                                  c.chordTuning == ChordTuning::chromaticResampling, p.transpose, c.chordOctave, key, &p.notes);
}

int HandpanProcessor::noteForField (int field) const
{
    if (! juce::isPositiveAndBelow (field, numFields))
        return 0;

    const auto activity = fieldActivity (field);
    if (activity.level > 0.03f)
        return activity.note;

    const auto p = performanceSnapshot();
    if (chordSnapshot().midiPlay == MidiPlay::chordKeys)
    {
        const auto chord = voicedChord();
        for (int i = 0; i < chord.count; ++i)
            if (chord.notes[(size_t) i].field == field)
                return chord.notes[(size_t) i].note;
    }
    return p.transpose + p.notes[(size_t) field];
}

float HandpanProcessor::parameterValue (const juce::String& id) const
{
    if (auto* raw = tree.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void HandpanProcessor::setParameterValue (const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

void HandpanProcessor::parameterChanged (const juce::String&, float)
{
    if (! bulkChange.load())
        currentFactorySound.store (-1);
}

//==================================================================================================
juce::RangedAudioParameter* HandpanProcessor::hostParameter (int index) const
{
    const auto& all = getParameters();
    return juce::isPositiveAndBelow (index, all.size()) ? dynamic_cast<juce::RangedAudioParameter*> (all[index]) : nullptr;
}

void HandpanProcessor::learnMidiController (const juce::String& parameterId)
{
    auto* parameter = parameterId.isNotEmpty() ? tree.getParameter (parameterId) : nullptr;
    learnt.learn (parameter != nullptr ? parameter->getParameterIndex() : -1);
    learnMessage = parameter != nullptr ? "Move a MIDI controller for " + parameter->getName (64) + "." : juce::String();
    ++midiLearnRevision;
}

void HandpanProcessor::forgetMidiController (const juce::String& parameterId)
{
    if (auto* parameter = tree.getParameter (parameterId))
    {
        learnt.forget (parameter->getParameterIndex());
        ++midiLearnRevision;
    }
}

int HandpanProcessor::midiControllerOf (const juce::String& parameterId) const
{
    auto* parameter = tree.getParameter (parameterId);
    return parameter != nullptr ? learnt.controllerOf (parameter->getParameterIndex()) : -1;
}

juce::String HandpanProcessor::midiLearnTarget() const
{
    auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParameter (learnt.learning()));
    return parameter != nullptr ? parameter->getParameterID() : juce::String();
}

void HandpanProcessor::applyMidiLearn()
{
    const bool mpe = parameterSlots.isOn (ParameterSlots::mpeSlot);
    const auto result = learnt.collect (mpe, [this] (int index, float normalised) {
        // Like a host's automation: no gesture, so no step of the undo history.
        if (auto* parameter = hostParameter (index); parameter != nullptr && parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    });
    if (result.refused >= 0 && learnt.learning() >= 0)
    {
        learnMessage = MidiLearn::refusal (result.refused, mpe);
        ++midiLearnRevision;
    }
    if (result.learnt >= 0)
    {
        for (const auto& [controller, index] : learnt.bindings())
            if (auto* bound = hostParameter (index); bound != nullptr && controller == result.learnt)
                learnMessage = "CC " + juce::String (controller) + " now moves " + bound->getName (64) + ".";
        ++midiLearnRevision;
    }
}

//==================================================================================================
int HandpanProcessor::getNumPrograms() { return (int) factorySoundNames.size(); }

int HandpanProcessor::getCurrentProgram() { return std::max (0, currentFactorySound.load()); }

void HandpanProcessor::setCurrentProgram (int index)
{
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        applyFactorySound (index);
}

const juce::String HandpanProcessor::getProgramName (int index)
{
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        return factorySoundNames[(size_t) index];
    return {};
}

//==================================================================================================
juce::AudioProcessorEditor* HandpanProcessor::createEditor() { return new HandpanEditor (*this); }
} // namespace handpan

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new handpan::HandpanProcessor(); }

// The LV2 description's unit of each parameter (cmake/patches/juce-lv2-description.patch asks).
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter);
juce::String juce_getLV2ParameterUnit (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        if (const auto* row = handpan::findParameter (withId->getParameterID()))
            return handpan::lv2UnitUri (row->unit);
    return {};
}
