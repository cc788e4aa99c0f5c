#pragma once

#include "engine/StrikeVoices.h"
#include "performance/NoteIntake.h"

namespace handpan::testing
{
/** Voices with the note intake in front, as the performance engine plays them in "Notes" mode:
    handleMidi reads a message as a host's, and the settings and a stop reach both. */
class IntakeVoices : public StrikeVoices
{
public:
    using StrikeVoices::StrikeVoices;

    void handleMidi (const juce::MidiMessage& message) { intake.handle (decodeMidi (message)); }
    void setSettings (const PerformanceSnapshot& settings)
    {
        StrikeVoices::setSettings (settings);
        intake.update (settings);
    }
    void stopAll() noexcept
    {
        StrikeVoices::stopAll();
        intake.reset();
    }

private:
    NoteIntake intake { *this };
};
} // namespace handpan::testing
