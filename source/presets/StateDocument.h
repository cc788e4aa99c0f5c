#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tunings/Tuning.h"

#include <optional>
#include <utility>
#include <vector>

namespace handpan
{
/** The type of the state document, which is also the value tree state's type. */
inline const juce::Identifier stateDocumentType { "TavikHandpanState" };

/** The schema written into every new document. */
inline constexpr int currentStateSchema = 9;

/** The lowest schema whose documents must hold the parameter with this ID, as its row in the
    parameter table says: 9 for the grooves, 7 for the strokes and their keys, 6 for concert
    pitch and MPE, 4 for impact, 3 for the nine tuning parameters, 2 for the chord and
    performance parameters, 1 for the rest (and for an unknown ID). */
int requiredSchema (const juce::String& parameterId);

/** Reads a parameter value as the document stores it: optional minus sign, digits with an
    optional fraction and exponent, nothing else (white space at the ends is allowed); at most
    40 digits before the exponent and 4 in it. */
bool readStateNumber (const juce::String& text, double& number);

/** Reads a whole number as the document stores one (the schema, the factory sound, the pages):
    an optional minus sign and 1 to 9 digits, nothing else (white space at the ends is allowed). */
bool readStateInteger (const juce::String& text, int& number);

/** True when the document holds nothing the instrument never writes into one: no text anywhere,
    and PARAM elements without child elements and without attributes other than "id" and
    "value". Checked on the XML, since a value tree silently drops text. */
bool hasPlainParameters (const juce::XmlElement& document);

/** True for the texts a non-finite number is written as ("nan", "inf", "-inf", ...). */
bool isNonFiniteText (const juce::String& text);

/** Checks a state document against the processor's parameters and, for older schemas, completes
    it in place with default values. On failure the message says why (one sentence); the tree may
    already hold some of the added defaults. */
bool validateState (juce::ValueTree& tree, juce::String& message, const juce::AudioProcessor& processor);

/** The document attribute that holds the fields' cent offsets, present only when one is not 0. */
inline const juce::Identifier tuningCentsProperty { "tuningCents" };

/** The document attributes of the session, from schema 8 (older documents have neither: no
    controller bindings, the window at its design size): the MIDI learn bindings, written as
    "controller:parameterId" pairs separated by spaces ("20:reverb 21:delayMix"), and the window's
    size as "width height". A preset file keeps neither. */
inline const juce::Identifier midiLearnProperty { "midiLearn" };
inline const juce::Identifier editorSizeProperty { "editorSize" };

/** The bindings as the document writes them, and back; an entry that is not a controller 0..127
    and a parameter ID is left out. */
juce::String midiLearnText (const std::vector<std::pair<int, juce::String>>& bindings);
std::vector<std::pair<int, juce::String>> readMidiLearn (const juce::String& text);

/** The fields' cent offsets as the document writes them: nine numbers, Ding first, separated by
    spaces. */
juce::String centOffsetsText (const FieldCents& cents);

/** Reads the text centOffsetsText writes: exactly nine numbers from -50 to +50; nothing for
    anything else. */
std::optional<FieldCents> readCentOffsets (const juce::String& text);

/** The processor's parameters that carry an ID and a range, in host order. */
juce::Array<juce::RangedAudioParameter*> rangedParameters (const juce::AudioProcessor& processor);

/** The plain value a parameter starts with. */
float defaultPlainValue (const juce::RangedAudioParameter& parameter);
} // namespace handpan
