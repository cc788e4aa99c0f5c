/*
 * Binds MIDI controllers to host parameters through atomics shared by the message thread and the
 * audio thread. After learn arms a parameter, read leaves the controller it hears in heard, or in
 * refused when it is reserved, and collect completes the binding later. Once bound, a controller's
 * values go into latest, where collect takes them out. The value -1 stands for nothing in all of
 * these slots, so parameters and values must not be negative.
 */
#include "performance/MidiLearn.h"

namespace handpan
{
bool MidiLearn::isReserved (int controller, bool mpe) noexcept
{
    const auto is = [controller] (Controller c) { return controller == static_cast<int> (c); };
    return controller < 0 || controller >= 120 // the channel mode messages and beyond
           || is (Controller::modWheel) || is (Controller::volume) || is (Controller::expression) || is (Controller::sustain)
           || is (Controller::dataEntry) || is (Controller::dataEntryFine)
           || (controller >= static_cast<int> (Controller::nrpnFine) && controller <= static_cast<int> (Controller::rpnCoarse))
           || (mpe && is (Controller::slide));
}

juce::String MidiLearn::refusal (int controller, bool mpe)
{
    if (! isReserved (controller, mpe))
        return {};
    if (controller < 0 || controller >= numControllers)
        return "There is no controller " + juce::String (controller) + ".";
    const auto is = [controller] (Controller c) { return controller == static_cast<int> (c); };
    const juce::String name = is (Controller::modWheel)     ? "the modulation wheel (vibrato)"
                              : is (Controller::volume)     ? "volume"
                              : is (Controller::expression) ? "expression"
                              : is (Controller::sustain)    ? "the sustain pedal"
                              : is (Controller::slide)      ? "MPE slide (the low-pass)"
                              : controller >= 120           ? "a channel mode message"
                                                            : "part of the pitch bend range setting (RPN)";
    return "CC " + juce::String (controller) + " is " + name + ", which the instrument reads itself: move another controller.";
}

MidiLearn::MidiLearn()
{
    for (auto& p : parameterOf)
        p.store (-1);
    for (auto& v : latest)
        v.store (-1);
}

void MidiLearn::learn (int parameter) noexcept
{
    // The old results go before arming. The other way round, a controller heard straight after
    // arming could be wiped here and the learning would miss it.
    heard.store (-1);
    refused.store (-1);
    armed.store (parameter >= 0 ? parameter : -1);
}

bool MidiLearn::bind (int controller, int parameter, bool mpe)
{
    if (parameter < 0 || isReserved (controller, mpe))
        return false;
    // Clears the parameter's older controller, while the store below overwrites the controller's
    // older parameter, so both sides keep at most one binding. The check above also keeps the
    // index within 0..119.
    forget (parameter);
    parameterOf[(size_t) controller].store (parameter);
    return true;
}

void MidiLearn::forget (int parameter) noexcept
{
    for (auto& p : parameterOf)
        if (p.load() == parameter)
            p.store (-1);
}

void MidiLearn::forgetAll() noexcept
{
    for (auto& p : parameterOf)
        p.store (-1);
    armed.store (-1);
}

int MidiLearn::controllerOf (int parameter) const noexcept
{
    // Unbound slots hold -1, so without the test for a negative parameter, asking for -1 would
    // return the first unbound controller.
    for (int controller = 0; controller < numControllers; ++controller)
        if (parameter >= 0 && parameterOf[(size_t) controller].load() == parameter)
            return controller;
    return -1;
}

std::vector<std::pair<int, int>> MidiLearn::bindings() const
{
    std::vector<std::pair<int, int>> result;
    for (int controller = 0; controller < numControllers; ++controller)
        if (const int parameter = parameterOf[(size_t) controller].load(); parameter >= 0)
            result.emplace_back (controller, parameter);
    return result;
}

void MidiLearn::read (const MidiEvent& event, bool mpe) noexcept
{
    if (event.kind != MidiEventKind::controller || event.number < 0 || event.number >= numControllers)
        return;
    const int controller = event.number;
    // Until collect disarms it, a later controller replaces an earlier one in heard. Its value is
    // noted too, so the parameter takes the controller's position in the same collect that binds
    // it.
    if (armed.load (std::memory_order_relaxed) >= 0)
    {
        if (isReserved (controller, mpe))
        {
            refused.store (controller);
            return;
        }
        heard.store (controller);
        latest[(size_t) controller].store (event.value);
        return;
    }
    // Several moves between two collects leave just the last value, and an unbound controller
    // leaves nothing.
    if (parameterOf[(size_t) controller].load (std::memory_order_relaxed) >= 0)
        latest[(size_t) controller].store (event.value);
}

void MidiLearn::read (const juce::MidiBuffer& midi, bool mpe) noexcept
{
    for (const auto metadata : midi)
        read (decodeMidi (metadata.data, metadata.numBytes), mpe);
}
} // namespace handpan
