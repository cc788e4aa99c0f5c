// The processor's side of the undo history: what a step remembers and how it is put back.

#include "HandpanProcessor.h"

namespace handpan
{
EditPoint HandpanProcessor::editPoint() const
{
    EditPoint point;
    for (auto* parameter : getParameters())
        point.values.push_back (parameter->getValue());
    point.factorySound = currentFactorySound.load();
    {
        const juce::ScopedLock hold (tuningLock);
        point.tuning = currentTuning;
    }
    const juce::ScopedLock hold (presetLock);
    point.presetPresent = userPreset.present.load();
    point.presetModified = userPreset.modified;
    point.presetName = userPreset.name;
    point.presetFile = userPreset.file;
    point.presetBaselines = userPreset.baselines;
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

    currentFactorySound.store (target.factorySound);
    {
        const juce::ScopedLock hold (presetLock);
        userPreset.name = target.presetName;
        userPreset.file = target.presetFile;
        userPreset.modified = target.presetModified;
        userPreset.baselines = target.presetBaselines;
        userPreset.present.store (target.presetPresent);
    }
    updateHostDisplay (ChangeDetails().withProgramChanged (target.factorySound != from.factorySound)
                                      .withNonParameterStateChanged (true));
}
} // namespace handpan
