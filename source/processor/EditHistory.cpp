#include "processor/EditHistory.h"

#include "processor/HandpanProcessor.h"

namespace handpan
{
bool EditPoint::sameAs (const EditPoint& other) const
{
    return values == other.values && factorySound == other.factorySound && tuning == other.tuning
           && presetPresent == other.presetPresent && presetModified == other.presetModified && presetName == other.presetName
           && presetFile == other.presetFile && grooves == other.grooves;
}

/** One step: the instrument before and after it. Its first perform is the edit itself, already
    made; later ones are redos. */
class EditHistory::Step : public juce::UndoableAction
{
public:
    Step (EditHistory& owner, EditPoint from, EditPoint to) : history (owner), before (std::move (from)), after (std::move (to))
    {}

    bool perform() override
    {
        if (! done)
            return done = true;
        history.apply (after, before);
        return true;
    }

    bool undo() override
    {
        history.apply (before, after);
        return true;
    }

    // About three hundred steps fit the manager's default budget of 30000 units.
    int getSizeInUnits() override { return 100; }

private:
    EditHistory& history;
    EditPoint before, after;
    bool done = false;
};

//==================================================================================================
EditHistory::EditHistory (HandpanProcessor& processor) : instrument (processor), knownRevision (processor.stateRevision.load())
{
    for (auto* parameter : instrument.getParameters())
        parameter->addListener (this);
}

EditHistory::~EditHistory()
{
    cancelPendingUpdate();
    for (auto* parameter : instrument.getParameters())
        parameter->removeListener (this);
}

void EditHistory::parameterGestureChanged (int parameterIndex, bool starting)
{
    // The history belongs to the message thread; a host changing programs elsewhere is no edit.
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (starting)
    {
        const auto& parameters = instrument.getParameters();
        open (juce::isPositiveAndBelow (parameterIndex, parameters.size()) ? parameters[parameterIndex]->getName (64)
                                                                           : juce::String(),
              false);
    }
    else
    {
        close();
    }
}

void EditHistory::beginStep (const juce::String& name)
{
    // A bracketed edit is a step of its own, even right after a gesture of the same turn.
    if (depth == 0)
        commitPending();
    open (name, true);
}

void EditHistory::endStep() { close(); }

void EditHistory::open (const juce::String& name, bool explicitStep)
{
    if (depth == 0 && ! pending)
    {
        forgetIfRestored();
        // A gesture opens the step from inside the framework's parameter callback, which holds
        // that parameter's listener lock; a restore on a host thread holds the tuning lock while
        // it notifies the same listeners. Waiting here for that lock could deadlock, so the step
        // reads its start only when the locks are free; one that cannot meets a restore or a
        // save on another thread and is dropped (a restore forgets the history anyway).
        auto start = instrument.tryEditPoint();
        pendingUnknownStart = ! start.has_value();
        if (start)
            before = std::move (*start);
        pending = true;
        pendingAcceptsRestore = false;
        pendingName = name;
    }
    if (explicitStep)
    {
        // A bracket names the step after itself, whatever gestures it holds.
        if (! pendingAcceptsRestore)
            pendingName = name;
        pendingAcceptsRestore = true;
    }
    ++depth;
}

void EditHistory::close()
{
    if (depth == 0)
        return;
    if (--depth == 0)
        triggerAsyncUpdate();
}

void EditHistory::handleAsyncUpdate() { commitPending(); }

void EditHistory::commitPending()
{
    if (! pending || depth > 0)
        return;

    cancelPendingUpdate();
    pending = false;

    const auto revision = instrument.stateRevision.load();
    const bool restoredMeanwhile = revision != knownRevision;
    knownRevision = revision;
    if (restoredMeanwhile && ! pendingAcceptsRestore)
    {
        steps.clearUndoHistory();
        return;
    }

    if (pendingUnknownStart)
        return;

    auto after = instrument.editPoint();
    if (after.sameAs (before))
        return;

    steps.beginNewTransaction (pendingName.isNotEmpty() ? pendingName : juce::String ("change"));
    steps.perform (new Step (*this, std::move (before), std::move (after)));
}

void EditHistory::forgetIfRestored()
{
    if (pending)
        return; // the pending step decides when it ends
    const auto revision = instrument.stateRevision.load();
    if (revision != knownRevision)
        steps.clearUndoHistory();
    knownRevision = revision;
}

void EditHistory::clear()
{
    cancelPendingUpdate();
    pending = false;
    depth = 0;
    steps.clearUndoHistory();
    knownRevision = instrument.stateRevision.load();
}

void EditHistory::apply (const EditPoint& target, const EditPoint& from)
{
    const juce::ScopedValueSetter<bool> quiet (applying, true);
    instrument.returnToEditPoint (target, from);
    knownRevision = instrument.stateRevision.load();
}

bool EditHistory::canUndo()
{
    commitPending();
    forgetIfRestored();
    return depth == 0 && steps.canUndo();
}

bool EditHistory::canRedo()
{
    commitPending();
    forgetIfRestored();
    return depth == 0 && steps.canRedo();
}

bool EditHistory::undo() { return canUndo() && steps.undo(); }

bool EditHistory::redo() { return canRedo() && steps.redo(); }

juce::String EditHistory::undoDescription() { return canUndo() ? "Undo " + steps.getUndoDescription() : juce::String(); }

juce::String EditHistory::redoDescription() { return canRedo() ? "Redo " + steps.getRedoDescription() : juce::String(); }
} // namespace handpan
