// The voices' MIDI: keys, controllers, the pitch wheel, pressure and MPE.

#include "engine/StrikeVoices.h"
#include "engine/VoiceDetail.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace handpan
{
using namespace voiceDetail;

//==============================================================================
void StrikeVoices::setGlide (Glide& glide, float target, int channelIndex) noexcept
{
    // The target is stored before the search below, so an early return leaves current where it was
    // and prepareRun walks it towards the target sample by sample. The return on the first match
    // is what avoids a jump in a voice already sounding.
    glide.target = target;
    // With nothing sounding on the channel there is nothing to glide: the value is simply set.
    for (int i = 0; i < activeSlots; ++i)
        if (voices[(size_t) i].take != nullptr && voices[(size_t) i].channel == channelIndex)
            return;
    glide.current = target;
}

// With MPE on, handleMpe sees the event first. It takes the pitch wheel, channel pressure and its
// own controllers, and answers false for notes, poly pressure, all sound off and all notes off,
// which then go through the switch just as they do without MPE.
void StrikeVoices::handleMidi (const MidiEvent& event)
{
    if (event.kind == MidiEventKind::none || ! juce::isPositiveAndBelow (event.channel, numChannels))
        return;
    const int channelIndex = event.channel;
    auto& controls = channels[(size_t) channelIndex];
    if (current.mpe && handleMpe (event))
        return;
    const int key = event.number;
    // Scales seven-bit values, so 127 gives 1. The pitch wheel's case works from event.value
    // instead.
    const float value = (float) event.value / 127.0f;

    switch (event.kind)
    {
        case MidiEventKind::noteOn:
        {
            // Stroke keys are tried before the fields, so a key taken here strikes nothing.
            if (handleStrokeKey (key, event.value, channelIndex))
                break;
            const int field = fieldForKey (key);
            // A negative field means the key belongs to no field, and the note is dropped.
            if (field >= 0)
                strike (field, value * current.strike, channelIndex, key, -1, -1);
            break;
        }

        case MidiEventKind::noteOff:
            if (! handleStrokeSwitch (key, 0))
                noteOff (key, channelIndex);
            break;

        case MidiEventKind::pitchBend:
            // The bend is a speed ratio: the wheel at its centre gives exp2 (0) = 1, and
            // wheelUnitsPerOctave above it gives 2. The centre must come out as exactly 1, because
            // renderVoice reads a prepared take only while the steady bend equals 1.
            controls.pitchBend = (float) std::exp2 ((event.value - wheelCentre) / wheelUnitsPerOctave);
            setGlide (bendGlide[(size_t) channelIndex], controls.pitchBend, channelIndex);
            break;

        case MidiEventKind::channelPressure: controls.pressure = value; break;

        // The key indexes the row directly, so event.number must lie within it.
        case MidiEventKind::polyPressure: polyPressure[(size_t) channelIndex][(size_t) key] = value; break;

        case MidiEventKind::controller: handleController (event, channelIndex); break;

        case MidiEventKind::programChange:
        case MidiEventKind::none:
        default: break;
    }
}

void StrikeVoices::handleController (const MidiEvent& event, int channelIndex)
{
    auto& controls = channels[(size_t) channelIndex];
    // Volume and expression multiply, so a change to either needs the product again: 0.5 and 0.5
    // give a gain of 0.25.
    auto setGain = [&] { setGlide (gainGlide[(size_t) channelIndex], controls.volume * controls.expression, channelIndex); };
    const float value = (float) event.value / 127.0f;
    switch (event.controller())
    {
        case Controller::modWheel: controls.modWheel = value; break;
        case Controller::volume:
            controls.volume = value;
            setGain();
            break;
        case Controller::expression:
            controls.expression = value;
            setGain();
            break;
        case Controller::sustain:
            controls.sustain = event.value >= sustainOnValue;
            if (! controls.sustain && ! current.ring)
                releaseFreeVoices (channelIndex);
            break;
        case Controller::allSoundOff:
            // fadeOut empties each slot, but moves a voice already heard to a falling fade while
            // the fade budget allows, which avoids a click.
            for (int i = 0; i < activeSlots; ++i)
                if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                    fadeOut (voice);
            break;
        case Controller::resetControllers:
            // The defaults must be in place before setGain, which reads volume and expression from
            // controls. The bend glide and the poly pressure are kept outside controls and are
            // reset separately.
            controls = ChannelControls();
            setGain();
            setGlide (bendGlide[(size_t) channelIndex], 1.0f, channelIndex);
            polyPressure[(size_t) channelIndex].fill (0.0f);
            if (! current.ring)
                releaseFreeVoices (channelIndex);
            break;
        case Controller::allNotesOff:
            for (int i = 0; i < activeSlots; ++i)
                if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                {
                    // Cleared before the call, so release meets a voice that no key holds.
                    voice.held = false;
                    release (voice, releaseFactor);
                }
            break;
        case Controller::slide: // moves the low-pass only with MPE
        // Without MPE these have no effect, so the bend range stays the one wheelUnitsPerOctave
        // sets.
        case Controller::dataEntry:
        case Controller::dataEntryFine:
        case Controller::nrpnFine:
        case Controller::nrpnCoarse:
        case Controller::rpnFine:
        case Controller::rpnCoarse:
        default: break;
    }
}

//==============================================================================
// MPE: channel 1 (index 0) manages the lower zone and its controllers reach every member
// channel's voices; each member channel carries one note with its own bend (48 semitones unless
// RPN 0 says otherwise), pressure and slide. RPN 6 on channel 1 sets how many member channels
// there are.

bool StrikeVoices::handleMpe (const MidiEvent& event) noexcept
{
    const int channelIndex = event.channel;
    // received keeps what each channel itself was sent, while channels holds the result after the
    // manager's share is mixed in. Keeping them apart lets refreshChannel start afresh each time:
    // a member volume of 0.8 under a manager's 0.5 stays 0.4 however often it is refreshed.
    auto& own = received[(size_t) channelIndex];
    const float value = (float) event.value / 127.0f;
    if (event.kind == MidiEventKind::pitchBend)
        wheels[(size_t) channelIndex] = event.value;
    else if (event.kind == MidiEventKind::channelPressure)
        own.pressure = value;
    else if (event.kind != MidiEventKind::controller)
        return false;
    else
        switch (event.controller())
        {
            case Controller::dataEntry:
            case Controller::dataEntryFine:
            case Controller::nrpnFine:
            case Controller::nrpnCoarse:
            case Controller::rpnFine:
            case Controller::rpnCoarse:
            {
                // Parameter numbers and data entry: the zone's configuration and bend ranges,
                // read by JUCE's zone layout (which numbers channels 1..16).
                const auto before = zones.getLowerZone();
                // Every message of a parameter sequence has to reach the layout, which puts the
                // number and its data together across calls. Only the message that completes a
                // change makes the zone differ from before, and then all channels are refreshed,
                // as membership and bend ranges may have moved.
                zones.processNextMidiEvent (juce::MidiMessage::controllerEvent (channelIndex + 1, event.number, event.value));
                if (zones.getLowerZone() != before)
                    for (int c = 0; c < numChannels; ++c)
                        refreshChannel (c);
                return true;
            }
            case Controller::modWheel: own.modWheel = value; break;
            case Controller::volume: own.volume = value; break;
            case Controller::expression: own.expression = value; break;
            case Controller::sustain: own.sustain = event.value >= sustainOnValue; break;
            case Controller::slide: slides[(size_t) channelIndex] = event.value; break;
            case Controller::resetControllers:
                own = ChannelControls();
                wheels[(size_t) channelIndex] = wheelCentre;
                // Controller values start at 0, so -1 can mark a channel that has no slide.
                slides[(size_t) channelIndex] = -1;
                polyPressure[(size_t) channelIndex].fill (0.0f);
                // Runs before the release below, so that the channel's sustain is already up to
                // date.
                refreshFrom (channelIndex);
                if (! current.ring)
                    releaseFreeVoices (channelIndex);
                return true;
            case Controller::allSoundOff:
            case Controller::allNotesOff:
            default: return false;
        }
    refreshFrom (channelIndex);
    return true;
}

void StrikeVoices::refreshFrom (int channelIndex) noexcept
{
    const auto zone = zones.getLowerZone();
    // A manager's change is mixed into its members' controls, so all channels are worked out
    // again; any other channel affects only itself.
    if (zone.isActive() && channelIndex + 1 == zone.getMasterChannel())
        for (int c = 0; c < numChannels; ++c)
            refreshChannel (c);
    else
        refreshChannel (channelIndex);
}

void StrikeVoices::refreshChannel (int channelIndex) noexcept
{
    const auto zone = zones.getLowerZone();
    const int channel = channelIndex + 1; // as the zone layout numbers them
    const bool member = zone.isUsingChannelAsMemberChannel (channel);
    const bool manager = zone.isActive() && channel == zone.getMasterChannel();
    const int managerIndex = zone.getMasterChannel() - 1;

    auto& controls = channels[(size_t) channelIndex];
    // Read before the next line overwrites it; otherwise the pedal coming up could not be noticed
    // below.
    const bool wasSustained = controls.sustain;
    controls = received[(size_t) channelIndex];
    // A channel outside the zone bends by 2 semitones.
    controls.pitchBend = bendFor (wheels[(size_t) channelIndex],
                                  member ? zone.perNotePitchbendRange : (manager ? zone.masterPitchbendRange : 2));
    if (member)
    {
        const auto& global = received[(size_t) managerIndex];
        // Bends are ratios, so multiplying them adds their semitones: an octave up (2) with an
        // octave down (0.5) gives 1.
        controls.pitchBend *= bendFor (wheels[(size_t) managerIndex], zone.masterPitchbendRange);
        controls.volume *= global.volume;
        controls.expression *= global.expression;
        // These sums may pass 1: pressures of 0.7 and 0.6 give 1.3, and renderVoice limits the
        // vibrato target to 1.
        controls.modWheel += global.modWheel;
        controls.pressure += global.pressure;
        // Either pedal sustains, so lifting the member's own releases nothing while the manager's
        // is down.
        controls.sustain = controls.sustain || global.sustain;
    }
    setGlide (gainGlide[(size_t) channelIndex], controls.volume * controls.expression, channelIndex);
    setGlide (bendGlide[(size_t) channelIndex], controls.pitchBend, channelIndex);
    if (wasSustained && ! controls.sustain && ! current.ring)
        releaseFreeVoices (channelIndex);
    updateLowpass (channelIndex);
}

void StrikeVoices::updateLowpass (int channelIndex) noexcept
{
    // Without a slide (or at its centre) the channel keeps the damping low-pass exactly.
    const auto zone = zones.getLowerZone();
    const bool member = zone.isUsingChannelAsMemberChannel (channelIndex + 1);
    const double factor = slideFactor (slides[(size_t) channelIndex])
                          * (member ? slideFactor (slides[(size_t) (zone.getMasterChannel() - 1)]) : 1.0);
    // The cutoff stays below half the sample rate: at 48000 Hz the upper limit is 21600 Hz. A
    // lower cutoff brings the coefficient nearer to 1.
    channelLowpass[(size_t) channelIndex] =
        factor == 1.0 ? lowpassCoefficient
                      : (float) std::exp (-twoPi * juce::jlimit (lowestLowpassHz, 0.45 * rate, lowpassHz * factor) / rate);
}

// channelLowpass holds derived values, so this must run after lowpassHz, lowpassCoefficient or
// rate changes.
void StrikeVoices::updateLowpass() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        updateLowpass (c);
}

void StrikeVoices::resetMpe() noexcept
{
    // Switching MPE on or off starts every channel from its defaults, in the new layout.
    zones.setLowerZone (current.mpe ? mpeMemberChannels : 0);
    received.fill (ChannelControls());
    wheels.fill (wheelCentre);
    slides.fill (-1);
    // Comes after the zone and the received values are set, since refreshChannel reads both. It
    // also releases voices that a pedal was sustaining, unless current.ring is on.
    for (int c = 0; c < numChannels; ++c)
        refreshChannel (c);
}

} // namespace handpan
