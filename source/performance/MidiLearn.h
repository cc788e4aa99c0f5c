#pragma once

#include "core/MidiEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace handpan
{
/** MIDI learn: a controller (CC) bound to a host parameter, named by its host index.

    The message thread arms learning for one parameter; the next controller the audio thread
    hears is bound to it. A bound controller's moves reach the parameter: the audio thread only
    notes the latest value of each controller in an atomic (no allocation, no lock), and the
    message thread hands the values on to the parameters (`collect`), where the host and the
    undo history hear of them as of any other change. Controllers the instrument reads itself
    (the wheel, volume, expression, the pedal, the mode messages, data entry and RPN, and CC 74
    under MPE) are refused. */
class MidiLearn
{
public:
    static constexpr int numControllers = 128;

    /** True for a controller the instrument already answers to. */
    static bool isReserved (int controller, bool mpe) noexcept;
    /** Why a controller cannot be learnt, one sentence; empty when it can. */
    static juce::String refusal (int controller, bool mpe);

    MidiLearn();

    // Message thread.
    /** The next controller moved is bound to this parameter (-1 stops learning). */
    void learn (int parameter) noexcept;
    int learning() const noexcept { return armed.load(); }
    /** Binds a controller to a parameter; each has at most one binding, so an older binding of
        either goes. False (and nothing changes) for a reserved or unknown controller. */
    bool bind (int controller, int parameter, bool mpe);
    void forget (int parameter) noexcept;
    void forgetAll() noexcept;
    /** The controller bound to a parameter, -1 for none. */
    int controllerOf (int parameter) const noexcept;
    /** Every binding as (controller, parameter), by controller. */
    std::vector<std::pair<int, int>> bindings() const;

    /** What collect did. */
    struct Collected
    {
        int learnt = -1;  // the controller just bound while learning
        int refused = -1; // a reserved controller moved while learning
    };

    /** Binds what the audio thread heard while learning, then hands each bound controller's
        newest value to apply (parameter, normalised 0..1). */
    template <typename Apply>
    Collected collect (bool mpe, Apply&& apply)
    {
        Collected result;
        result.refused = refused.exchange (-1);
        if (const int controller = heard.exchange (-1); controller >= 0)
        {
            const int parameter = armed.exchange (-1);
            if (parameter >= 0 && bind (controller, parameter, mpe))
                result.learnt = controller;
        }
        for (int controller = 0; controller < numControllers; ++controller)
        {
            const int value = latest[(size_t) controller].exchange (-1);
            const int parameter = parameterOf[(size_t) controller].load();
            if (value >= 0 && parameter >= 0 && ! isReserved (controller, mpe))
                apply (parameter, (float) value / 127.0f);
        }
        return result;
    }

    // Audio thread.
    /** Notes one MIDI event: a controller while learning, or a bound controller's value. */
    void read (const MidiEvent& event, bool mpe) noexcept;
    /** Reads every event of a block. */
    void read (const juce::MidiBuffer& midi, bool mpe) noexcept;

private:
    std::array<std::atomic<int>, numControllers> parameterOf;
    std::array<std::atomic<int>, numControllers> latest;
    std::atomic<int> armed { -1 }, heard { -1 }, refused { -1 };
};
} // namespace handpan
