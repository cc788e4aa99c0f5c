/*
 * Turns MIDI messages into strikes, releases and controller states on the voices. A message first
 * updates the pedal state kept for chords; with MPE on, handleMpe then stores bends, pressure and
 * controllers per channel and sends the combined result through refreshChannel. Notes, key
 * pressure and the channel mode messages it does not consume, and all messages with MPE off, go on
 * to the plain path, where keys are looked up by the current mapping. The settings given to update
 * decide the path, and a change of MPE there resets the channels.
 */
#include "performance/NoteIntake.h"

#include <cmath>

namespace handpan
{
namespace
{
constexpr int numChannels = 16;
constexpr int wheelCentre = 8192;               // the pitch wheel's neutral value
constexpr double wheelUnitsPerOctave = 49152.0; // so the wheel's ±8192 bend by ±2 semitones
constexpr int mpeMemberChannels = 15;           // the lower zone when MPE is switched on: channel 1 manages 2..16
constexpr int slideCentre = 64;                 // CC 74 here leaves the low-pass where damping puts it ...
constexpr double slideOpenOctaves = 2.0;        // ... 127 opens it this far ...
constexpr double slideDarkOctaves = 5.0;        // ... and 0 closes it this far

/** The ratio of a pitch wheel position over a bend range in semitones. The usual range of 2
    keeps its exact expression. */
float bendFor (int wheel, int semitones) noexcept
{
    // Both branches give the same ratio in theory, since 8192 * 12 / 2 is 49152; the separate one
    // keeps the rounding identical to the plain pitch bend in handle.
    if (semitones == 2)
        return (float) std::exp2 ((wheel - wheelCentre) / wheelUnitsPerOctave);
    // With 48 semitones, a wheel at 12288 gives 4096 * 48 / 98304 = 2 octaves, a ratio of 4.
    return (float) std::exp2 ((wheel - wheelCentre) * semitones / (wheelCentre * 12.0));
}

/** How far a slide (CC 74, negative for none) moves the low-pass: a factor on its cutoff. */
double slideFactor (int slide) noexcept
{
    if (slide < 0 || slide == slideCentre)
        return 1.0;
    const double v = slide - slideCentre;
    // The two halves are scaled by their own lengths, 63 steps up and 64 down, so both ends are
    // reached exactly: 127 gives 2 octaves, a factor of 4, and 0 gives -5 octaves, a factor of
    // 1/32.
    return std::exp2 (v >= 0.0 ? v / (127 - slideCentre) * slideOpenOctaves : v / slideCentre * slideDarkOctaves);
}

} // namespace

StrokeKeys strokeKeysOf (const PerformanceSnapshot& s) noexcept
{
    // Keys beyond the MIDI range become -1, so a high base loses its upper stroke keys instead of
    // naming notes that cannot arrive.
    auto key = [] (int k) { return k >= 0 && k <= 127 ? k : -1; };
    StrokeKeys keys;
    keys.firstSwitch = s.strokeSwitchKey;
    if (s.mapping == NoteMapping::pads)
    {
        // With a base of 60, the nine pads take 60 to 68, Gu takes 69 and the knocks 70 and 71.
        keys.gu = key (s.base + numFields);
        for (int position = 0; position < numKnockPositions; ++position)
            keys.knocks[(size_t) position] = key (s.base + numFields + 1 + position);
    }
    else if (s.mapping == NoteMapping::instrumentNotes)
    {
        // This mapping has one knock key; position 1 keeps its -1.
        keys.gu = key (s.guKey);
        keys.knocks[0] = key (s.knockKey);
    }
    return keys;
}

// The reset is needed before any message: the zeros the arrays start with would mean a wheel fully
// down and a slide that closes the low-pass, not neutral positions.
NoteIntake::NoteIntake (StrikeVoices& voicesToPlay) : voices (voicesToPlay) { reset(); }

void NoteIntake::update (const PerformanceSnapshot& settings)
{
    // Compared before the copy, while current still holds the old settings; resetMpe runs after it
    // because it reads the new mpe flag. Without a switch the controllers keep their state from
    // block to block.
    const bool mpeSwitched = settings.mpe != current.mpe;
    current = settings;
    if (mpeSwitched)
        resetMpe();
}

// Clears just the state kept here. The MPE zone and the settings stay, and the voices are not
// told.
void NoteIntake::reset() noexcept
{
    plain.fill (ChannelControls());
    chordPedals = {};
    received.fill (ChannelControls());
    wheels.fill (wheelCentre);
    slides.fill (-1);
}

//==============================================================================
int NoteIntake::fieldForKey (int key) const noexcept
{
    // Pads ignore transpose: with a base of 60, key 64 is field 4 and key 69 is none.
    if (current.mapping == NoteMapping::pads)
        return key >= current.base && key <= current.base + 8 ? key - current.base : -1;
    // When two fields share a note, the lower field index wins.
    if (current.mapping == NoteMapping::instrumentNotes)
        for (int i = 0; i < numFields; ++i)
            if (key == current.notes[(size_t) i] + current.transpose)
                return i;
    return -1;
}

bool NoteIntake::strokeSwitch (int key, int velocity) noexcept
{
    const int first = current.strokeSwitchKey;
    if (key < first || key >= first + numFieldStrokes)
        return false;
    // The cast relies on the field strokes being the first values of Stroke, in the order of their
    // keys. A note-off changes nothing but still returns true, so the caller does not pass it on
    // as a release.
    if (velocity > 0)
        voices.chooseStroke ((Stroke) (key - first));
    return true;
}

bool NoteIntake::strokeKey (int key, int velocity, int channel) noexcept
{
    // The key switches come first, then the fields: Gu and the knocks have the keys no field claims.
    if (strokeSwitch (key, velocity))
        return true;
    // Returning false for a field's key lets handle strike the field, so a field wins over a Gu or
    // knock key set to the same note.
    if (velocity <= 0 || fieldForKey (key) >= 0)
        return false;
    const auto keys = strokeKeysOf (current);
    const float strength = (float) velocity / 127.0f * current.strike;
    if (key == keys.gu)
    {
        voices.strikeStroke (Stroke::gu, 0, strength, channel, key);
        return true;
    }
    for (int position = 0; position < numKnockPositions; ++position)
        if (key == keys.knocks[(size_t) position])
        {
            voices.strikeStroke (Stroke::knock, position, strength, channel, key);
            return true;
        }
    return false;
}

//==============================================================================
void NoteIntake::handle (const MidiEvent& event)
{
    // The channel indexes the 16-entry arrays below, so anything outside 0..15 stops here.
    if (event.kind == MidiEventKind::none || ! juce::isPositiveAndBelow (event.channel, numChannels))
        return;
    const int channel = event.channel;
    if (event.kind == MidiEventKind::controller)
    {
        const auto controller = event.controller();
        // Tracked ahead of the MPE branch, which consumes pedal messages and would otherwise hide
        // them from the chords. The mode messages clear the flag even while the pedal is
        // physically down; it returns with the next pedal message.
        if (controller == Controller::sustain)
            chordPedals[(size_t) channel] = event.value >= sustainOnValue;
        else if (controller == Controller::resetControllers || controller == Controller::allSoundOff
                 || controller == Controller::allNotesOff)
            chordPedals[(size_t) channel] = false;
    }

    if (current.mpe && handleMpe (event))
        return;
    const int key = event.number;
    // Meaningful for the 7-bit kinds; the pitch bend case takes the 14-bit event.value itself.
    const float value = (float) event.value / 127.0f;

    switch (event.kind)
    {
        case MidiEventKind::noteOn:
        {
            if (strokeKey (key, event.value, channel))
                break;
            const int field = fieldForKey (key);
            // A key that is neither a stroke key nor a field's stays silent.
            if (field >= 0)
                voices.strike (field, value * current.strike, channel, key, -1, -1);
            break;
        }

        case MidiEventKind::noteOff:
            // Velocity 0 asks whether the key is a switch without choosing its stroke; a switch
            // started no note, so there is nothing to release.
            if (! strokeSwitch (key, 0))
                voices.releaseKey (key, channel);
            break;

        case MidiEventKind::pitchBend:
            voices.setPitchBend (channel, (float) std::exp2 ((event.value - wheelCentre) / wheelUnitsPerOctave));
            break;

        case MidiEventKind::channelPressure: voices.setPressure (channel, value); break;

        case MidiEventKind::polyPressure: voices.setKeyPressure (channel, key, value); break;

        case MidiEventKind::controller: handleController (event); break;

        case MidiEventKind::programChange:
        case MidiEventKind::none:
        default: break;
    }
}

void NoteIntake::handleController (const MidiEvent& event)
{
    const int channel = event.channel;
    // Volume and expression arrive in separate messages but setGain needs both, so the last value
    // of each is remembered per channel.
    auto& controls = plain[(size_t) channel];
    const float value = (float) event.value / 127.0f;
    switch (event.controller())
    {
        case Controller::modWheel: voices.setModWheel (channel, value); break;
        case Controller::volume:
            controls.volume = value;
            voices.setGain (channel, controls.volume, controls.expression);
            break;
        case Controller::expression:
            controls.expression = value;
            voices.setGain (channel, controls.volume, controls.expression);
            break;
        case Controller::sustain: voices.setSustain (channel, event.value >= sustainOnValue); break;
        case Controller::allSoundOff: voices.silenceChannel (channel); break;
        case Controller::resetControllers:
            // The stored values return to their defaults first, as the calls below send them on to
            // the voices.
            controls = ChannelControls();
            voices.setGain (channel, controls.volume, controls.expression);
            voices.setPitchBend (channel, controls.pitchBend);
            voices.setModWheel (channel, controls.modWheel);
            voices.setPressure (channel, controls.pressure);
            voices.clearKeyPressure (channel);
            voices.setSustain (channel, controls.sustain);
            break;
        case Controller::allNotesOff: voices.releaseChannel (channel); break;
        case Controller::slide: // moves the low-pass only with MPE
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

bool NoteIntake::handleMpe (const MidiEvent& event) noexcept
{
    // Returns true when the message is fully dealt with. The raw wheel position is kept rather
    // than a ratio, because the bend range belongs to the zone and may change while the wheel
    // stands still.
    const int channel = event.channel;
    auto& own = received[(size_t) channel];
    const float value = (float) event.value / 127.0f;
    if (event.kind == MidiEventKind::pitchBend)
        wheels[(size_t) channel] = event.value;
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
                zones.processNextMidiEvent (juce::MidiMessage::controllerEvent (channel + 1, event.number, event.value));
                // A new layout can change which channels are members and how far their wheels
                // bend, so all 16 are recomputed from their stored values.
                if (zones.getLowerZone() != before)
                    for (int c = 0; c < numChannels; ++c)
                        refreshChannel (c);
                return true;
            }
            case Controller::modWheel: own.modWheel = value; break;
            case Controller::volume: own.volume = value; break;
            case Controller::expression: own.expression = value; break;
            case Controller::sustain: own.sustain = event.value >= sustainOnValue; break;
            case Controller::slide: slides[(size_t) channel] = event.value; break;
            case Controller::resetControllers:
                own = ChannelControls();
                wheels[(size_t) channel] = wheelCentre;
                slides[(size_t) channel] = -1;
                voices.clearKeyPressure (channel);
                // The cleared state goes out before releaseUnheld, so the voices already know the
                // new pedal position, which may still be down through the manager channel.
                refreshFrom (channel);
                voices.releaseUnheld (channel);
                return true;
            // Left to handleController, which silences or releases the channel's voices.
            case Controller::allSoundOff:
            case Controller::allNotesOff:
            default: return false;
        }
    refreshFrom (channel);
    return true;
}

void NoteIntake::refreshFrom (int channel) noexcept
{
    const auto zone = zones.getLowerZone();
    // A change on the manager channel alters what its members add up to, so all channels are sent
    // again; a change elsewhere concerns one channel.
    if (zone.isActive() && channel + 1 == zone.getMasterChannel())
        for (int c = 0; c < numChannels; ++c)
            refreshChannel (c);
    else
        refreshChannel (channel);
}

void NoteIntake::refreshChannel (int channel) noexcept
{
    const auto zone = zones.getLowerZone();
    const int number = channel + 1; // as the zone layout numbers them
    const bool member = zone.isUsingChannelAsMemberChannel (number);
    const bool manager = zone.isActive() && number == zone.getMasterChannel();
    const int managerIndex = zone.getMasterChannel() - 1;

    // Works on a copy, since adding the manager's values to the stored ones would pile them up
    // with each refresh.
    auto controls = received[(size_t) channel];
    controls.pitchBend = bendFor (wheels[(size_t) channel],
                                  member ? zone.perNotePitchbendRange : (manager ? zone.masterPitchbendRange : 2));
    if (member)
    {
        const auto& global = received[(size_t) managerIndex];
        // Ratios multiply where semitones add: a member bent by 1 semitone under a manager bent by
        // 2 sounds 3 higher. Volume and expression multiply as well, so 0.5 on both sides leaves
        // 0.25, while the wheel and pressure add and either pedal holds.
        controls.pitchBend *= bendFor (wheels[(size_t) managerIndex], zone.masterPitchbendRange);
        controls.volume *= global.volume;
        controls.expression *= global.expression;
        controls.modWheel += global.modWheel;
        controls.pressure += global.pressure;
        controls.sustain = controls.sustain || global.sustain;
    }
    // Without a slide (or at its centre) the channel keeps the damping low-pass exactly.
    const double lowpassFactor = slideFactor (slides[(size_t) channel])
                                 * (member ? slideFactor (slides[(size_t) managerIndex]) : 1.0);
    voices.setChannelState (channel, controls, lowpassFactor);
}

void NoteIntake::resetMpe() noexcept
{
    // Switching MPE on or off starts every channel from its defaults, in the new layout.
    zones.setLowerZone (current.mpe ? mpeMemberChannels : 0);
    // The stored values are cleared before the refresh, so the voices lose bends and pressures
    // left from the old mode. With no zone active, refreshChannel uses the usual range of 2
    // semitones. The chord pedals are untouched.
    plain.fill (ChannelControls());
    received.fill (ChannelControls());
    wheels.fill (wheelCentre);
    slides.fill (-1);
    for (int c = 0; c < numChannels; ++c)
        refreshChannel (c);
}
} // namespace handpan
