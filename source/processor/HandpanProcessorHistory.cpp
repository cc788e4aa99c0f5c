// The processor's side of the undo history: what a step remembers and how it is put back.

#include "processor/HandpanProcessor.h"

namespace handpan
{
namespace
{
/** Runs read under the lock: waiting for it, or only when it is free at once. */
template <typename Read>
bool underLock (const juce::CriticalSection& lock, bool wait, Read&& read)
{
    if (wait)
    {
        const juce::ScopedLock hold (lock);
        read();
        return true;
    }
    const juce::ScopedTryLock hold (lock);
    if (! hold.isLocked())
        return false;
    read();
    return true;
}
} // namespace

bool HandpanProcessor::readEditPoint (EditPoint& point, bool wait) const
{
    for (auto* parameter : getParameters())
        point.values.push_back (parameter->getValue());
    point.factorySound = currentFactorySound.load();
    point.grooves = juce::String (grooveSetText (grooveExchange.get()));
    return underLock (tuningLock, wait, [&] { point.tuning = currentTuning; }) && underLock (presetLock, wait, [&] {
               point.presetPresent = userPreset.present.load();
               point.presetModified = userPreset.modified;
               point.presetName = userPreset.name;
               point.presetFile = userPreset.file;
               point.presetBaselines = userPreset.baselines;
           });
}

EditPoint HandpanProcessor::editPoint() const
{
    EditPoint point;
    readEditPoint (point, true);
    return point;
}

std::optional<EditPoint> HandpanProcessor::tryEditPoint() const
{
    EditPoint point;
    if (! readEditPoint (point, false))
        return std::nullopt;
    return point;
}

void HandpanProcessor::returnToEditPoint (const EditPoint& target, const EditPoint& from)
{
    const auto& parameters = getParameters();
    {
        const juce::ScopedLock hold (tuningLock);
        ++tuningRevision; // odd: the audio thread keeps the last complete tuning
        for (int i = 0; i < parameters.size() && i < (int) target.values.size() && i < (int) from.values.size(); ++i)
        {
            if (target.values[(size_t) i] == from.values[(size_t) i])
                continue; // untouched by the step: a host's automation of it stays
            auto* parameter = parameters[i];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (target.values[(size_t) i]);
            parameter->endChangeGesture();
        }
        currentTuning = target.tuning;
        ++tuningRevision;
    }

    if (target.grooves != from.grooves)
        grooveExchange.set (readGrooveSet (target.grooves.toStdString()));
    currentFactorySound.store (target.factorySound);
    {
        const juce::ScopedLock hold (presetLock);
        userPreset.name = target.presetName;
        userPreset.file = target.presetFile;
        userPreset.modified = target.presetModified;
        userPreset.baselines = target.presetBaselines;
        userPreset.present.store (target.presetPresent);
    }
    updateHostDisplay (
        ChangeDetails().withProgramChanged (target.factorySound != from.factorySound).withNonParameterStateChanged (true));
}
} // namespace handpan
