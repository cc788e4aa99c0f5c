#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tunings/Tuning.h"

#include <utility>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** Everything an undo step puts back: every host parameter (normalised, in host order) and the
    state that names what the values came from, so that undoing a preset load also brings back
    the previous preset's name and undoing a tuning change the previous tuning's name. */
struct EditPoint
{
    std::vector<float> values;
    int factorySound = -1;
    Tuning tuning;
    bool presetPresent = false, presetModified = false;
    juce::String presetName, presetFile;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> presetBaselines;
    /** The twelve grooves, as the state document writes them. */
    juce::String grooves;

    /** The same values and the same names (baselines follow the names). */
    bool sameAs (const EditPoint& other) const;
};

/** The undo history of edits made on the message thread: JUCE's UndoManager over steps, each
    holding the instrument before and after it. A step is one change gesture (a whole drag of a
    dial), everything else changed in the same message-loop turn (a factory sound writes fifty
    parameters, each with its own gesture), or an explicit bracket around a change without
    gestures (a preset file load). A state restore by anyone but an open step forgets the history,
    so an undo never reaches across a host's restore. The audio thread never touches any of it:
    changes of parameters there are ignored, gestures off the message thread too. */
class EditHistory : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    explicit EditHistory (HandpanProcessor& processor);
    ~EditHistory() override;

    /** Brackets changes into one step of their own; brackets nest. */
    void beginStep (const juce::String& name);
    void endStep();

    struct ScopedStep
    {
        ScopedStep (EditHistory& h, const juce::String& name) : history (h) { history.beginStep (name); }
        ~ScopedStep() { history.endStep(); }
        EditHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedStep)
    };

    bool canUndo();
    bool canRedo();
    /** Undoes or redoes one step; false when there is none. */
    bool undo();
    bool redo();
    /** "Undo Strike", "Redo Load preset"…; empty when there is nothing to do. */
    juce::String undoDescription();
    juce::String redoDescription();

    /** Ends the pending step now; the message loop otherwise does it after the current event. */
    void commitPending();
    /** Forgets every step when the state was restored outside a step (a host's restore). */
    void forgetIfRestored();
    /** Forgets every step and the pending one (the instrument's first sound is no edit). */
    void clear();

private:
    void open (const juce::String& name, bool explicitStep);
    void close();
    void apply (const EditPoint& target, const EditPoint& from);

    void parameterValueChanged (int, float) override {} // any thread, the audio thread too
    void parameterGestureChanged (int parameterIndex, bool starting) override;
    void handleAsyncUpdate() override;

    class Step;

    HandpanProcessor& instrument;
    juce::UndoManager steps;
    int depth = 0;
    bool pending = false, pendingAcceptsRestore = false, applying = false;
    bool pendingUnknownStart = false; // the step could not read where it began: it is dropped
    juce::String pendingName;
    EditPoint before;
    juce::int64 knownRevision = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditHistory)
};
} // namespace handpan
