// Concert pitch, cent offsets and Scala tunings as a host hears them through the loaded bundle,
// measured. Each measurement strikes a fresh instance, whose fixed-seed take choice strikes the
// same recording every time, so comparing two measurements cancels the recordings' own few
// cents (a hand-tuned pan's).

#include "MeasuringInstances.h"
#include "RecordingsHostChecks.h"

#include "PitchMeasure.h"
#include "tunings/ScalaImport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using handpan::testing::centsBetween;
using handpan::testing::measureFrequency;
using measuring::SetUp;

constexpr double rate = 48000.0;
const int firstTuningIndex = measuring::hostIndex ("tuneDing"), concertPitchIndex = measuring::hostIndex ("concertPitch"),
          mpeIndex = measuring::hostIndex ("mpe");

void setPlain (juce::AudioPluginInstance& plugin, int index, double value, double minimum, double maximum)
{
    plugin.getParameters()[index]->setValueNotifyingHost ((float) ((value - minimum) / (maximum - minimum)));
}

SetUp concertPitch (double a4)
{
    return [a4] (juce::AudioPluginInstance& p) { setPlain (p, concertPitchIndex, a4, 415.0, 466.0); };
}

/** The nine notes as parameters and the offsets through a state document, as a project that
    holds the tuning restores them. */
SetUp tuning (const handpan::Tuning& t, bool withCents)
{
    return [t, withCents] (juce::AudioPluginInstance& p) {
        for (int field = 0; field < 9; ++field)
            setPlain (p, firstTuningIndex + field, t.notes[(size_t) field], 24.0, 96.0);
        if (! withCents)
            return;
        // The host keeps the instrument's own document, base64 encoded, inside its VST3 state.
        juce::MemoryBlock state, own;
        p.getStateInformation (state);
        auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || ! own.fromBase64Encoding (component->getAllSubText()))
            return;
        auto document = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        if (document == nullptr)
            return;
        juce::StringArray cents;
        for (const auto c : t.cents)
            cents.add (juce::String (c));
        document->setAttribute ("tuningCents", cents.joinIntoString (" "));
        juce::AudioProcessor::copyXmlToBinary (*document, own);
        component->deleteAllTextElements();
        component->addTextElement (own.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*outer, state);
        p.setStateInformation (state.getData(), (int) state.getSize());
    };
}

/** Sends `before` and then `notes` to a fresh instance set up by `setUp` and answers the left
    channel from 50 ms after the notes; empty when the bundle does not load. */
std::vector<float> render (const juce::File& bundle, const SetUp& setUp, const std::vector<juce::MidiMessage>& before,
                           const std::vector<juce::MidiMessage>& notes)
{
    auto plugin = measuring::prepared (bundle, rate, 512, setUp);
    if (plugin == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> left;
    for (int block = 0; block < 140; ++block)
    {
        juce::MidiBuffer midi;
        for (const auto& m : block == 1 ? before : (block == 2 ? notes : std::vector<juce::MidiMessage>()))
            midi.addEvent (m, 0);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        if (block >= 7)
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    plugin->releaseResources();
    return left;
}

double frequency (const std::vector<float>& left, double near)
{
    return left.empty() ? 0.0 : measureFrequency (left.data(), (int) left.size(), rate, near);
}

/** Strikes MIDI key `key` (Consecutive pads from MIDI 60: key 60 + field) on a fresh instance
    and answers the frequency it sounds near `near`; 0 when the bundle does not load. */
double play (const juce::File& bundle, int key, double near, const SetUp& setUp = {})
{
    return frequency (render (bundle, setUp, {}, { juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) }), near);
}

void checkScale (const juce::File& bundle, const HostCheck& check, const juce::String& name, const juce::String& text)
{
    juce::String message;
    const auto imported = handpan::tuningFromScala (text, name, {}, {}, 50, message);
    check (imported.has_value(), name + " is read: " + message);
    if (! imported.has_value())
        return;

    auto plain = *imported;
    plain.cents = {};
    double worst = 0.0;
    for (int field = 0; field < 9; ++field)
    {
        const double target = imported->notes[(size_t) field] + imported->cents[(size_t) field] / 100.0;
        const double hz = 440.0 * std::exp2 ((target - 69.0) / 12.0);
        const double error = centsBetween (play (bundle, 60 + field, hz, tuning (*imported, true)),
                                           play (bundle, 60 + field, hz, tuning (plain, false)))
                             - imported->cents[(size_t) field];
        worst = std::max (worst, std::abs (error));
    }
    std::cout << name << " through the bundle: every field within " << juce::String (worst, 3) << " cents" << std::endl;
    check (worst <= 1.0, name + " plays every field within 1 cent of the scale (worst " + juce::String (worst, 3) + " cents)");
}
} // namespace

void checkPitchThroughBundle (const juce::File& bundle, const HostCheck& check)
{
    const auto holder = measuring::holdForChecks (bundle, rate, 512, check, "pitch checks");
    if (holder == nullptr)
        return;
    check (holder->getParameters()[concertPitchIndex]->getCurrentValueAsText() == "440.0 Hz", "concert pitch shows 440.0 Hz");

    // A4 (field 5, key 65) at 440 and at 432 Hz.
    const double at440 = play (bundle, 65, 440.0), at432 = play (bundle, 65, 432.0, concertPitch (432.0));
    const double shift = centsBetween (at432, at440), wanted = centsBetween (432.0, 440.0);
    check (std::abs (shift - wanted) <= 0.5,
           "A4 at concert pitch 432 measures " + juce::String (at432, 3) + " Hz, " + juce::String (shift - wanted, 3)
               + " cents from 432 Hz against the recording at 440 Hz (" + juce::String (at440, 3) + " Hz)");

    std::cout << "A4 at 432 Hz through the bundle: " << juce::String (at432, 3) << " Hz, " << juce::String (shift - wanted, 3)
              << " cents off the shift to 432 Hz" << std::endl;

    // +31 cents on field 5 through the project's state.
    handpan::Tuning offset { "", handpan::recordedNotes, {} };
    offset.cents[5] = 31.0;
    const double raised = play (bundle, 65, 448.0, tuning (offset, true));
    std::cout << "+31 cents through the bundle: " << juce::String (centsBetween (raised, at440), 3) << std::endl;
    check (std::abs (centsBetween (raised, at440) - 31.0) <= 1.0,
           "a field with +31 cents measures " + juce::String (centsBetween (raised, at440), 3) + " cents");

    // Scala scales read by the instrument's own reader, played through the bundle.
    checkScale (bundle, check, "seven-limit.scl", "7-limit just intonation\n8\n9/8\n5/4\n4/3\n3/2\n5/3\n7/4\n15/8\n2/1\n");
    juce::String quarterTones ("24-tone equal temperament\n24\n");
    for (int degree = 1; degree <= 24; ++degree)
        quarterTones << juce::String (degree * 50.0, 1) << "\n";
    checkScale (bundle, check, "quarter-tones.scl", quarterTones);

    // MPE: notes on channels 2 and 3; +12 semitones (a quarter of the 48-semitone wheel) on
    // channel 2 moves only its note, A4, an octave; E4 on channel 3 stays.
    const SetUp mpe = [] (juce::AudioPluginInstance& p) { p.getParameters()[mpeIndex]->setValueNotifyingHost (1.0f); };
    const std::vector<juce::MidiMessage> notes { juce::MidiMessage::noteOn (2, 65, (juce::uint8) 100),
                                                 juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100) };
    const auto plain = render (bundle, mpe, {}, notes);
    const auto bent = render (bundle, mpe, { juce::MidiMessage::pitchWheel (2, 8192 + 2048) }, notes);
    const double octave = centsBetween (frequency (bent, 880.0), frequency (plain, 440.0));
    const double stays = centsBetween (frequency (bent, 329.63), frequency (plain, 329.63));
    std::cout << "MPE through the bundle: channel 2 bent by " << juce::String (octave, 3) << " cents, channel 3 moved "
              << juce::String (stays, 3) << " cents" << std::endl;
    check (std::abs (octave - 1200.0) <= 1.0 && std::abs (stays) <= 0.1,
           "with MPE a +12 semitone bend on channel 2 moves only its note an octave (" + juce::String (octave, 2) + " and "
               + juce::String (stays, 2) + " cents)");
    // Off, the same wheel bends channel 2 by its usual 2 semitones at most.
    const auto off = render (bundle, {}, { juce::MidiMessage::pitchWheel (2, 8192 + 2048) }, notes);
    const double offBend = centsBetween (frequency (off, 466.16), frequency (plain, 440.0));
    check (std::abs (offBend - 50.0) <= 1.0,
           "with MPE off the same wheel bends by half a semitone (" + juce::String (offBend, 2) + " cents)");

    // A broken scale gives its message and no tuning.
    juce::String message;
    const auto broken = handpan::tuningFromScala ("broken\n3\n9/8\n5/0\n2/1\n", "broken.scl", {}, {}, 50, message);
    check (! broken.has_value() && message == "Line 4 of broken.scl: \"5/0\" is neither a ratio nor a value in cents.",
           "a broken scale is refused with its line: " + message);
}
