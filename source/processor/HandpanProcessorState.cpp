// The processor's side of the state document and the user presets: saving and restoring the
// whole instrument, and remembering which user preset the current settings came from.

#include "processor/HandpanProcessor.h"

#include "parameters/FactorySounds.h"
#include "core/UntrustedDocument.h"
#include "presets/StateDocument.h"
#include "performance/GrooveLibrary.h"

#include <cmath>

namespace handpan
{
namespace
{
// These names follow the layout the value tree state itself uses, one PARAM child per parameter
// with an id and a value, so children made here are read like its own.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier groovesProperty { "grooves" };

constexpr auto factoryNameTaken = "Factory names are protected. Choose a different name.";
constexpr auto notAHandpanFile = "The preset is not a valid Handpan file.";
const juce::String presetExtension { ".thpan" };

// Gives an invalid tree when no child has the ID. Callers rely on that: isValid is false for it
// and indexOf answers -1.
juce::ValueTree childWithId (const juce::ValueTree& document, const juce::String& id)
{
    for (const auto& child : document)
        if (child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}

// getValue is normalised to 0..1, while documents and preset baselines hold the parameter's own
// units.
float plainValue (const juce::RangedAudioParameter& parameter) { return parameter.convertFrom0to1 (parameter.getValue()); }
} // namespace

//==================================================================================================
juce::String HandpanProcessor::restoredTuningName (const juce::String& name, const Tuning& restored) const
{
    // A name is taken as if it were typed; one that the tuning list gives to other notes would
    // name these wrongly, and the notes are named from the list (or as a custom tuning) instead.
    if (! isValidTuningName (name))
        return {};
    // Case is ignored, so a name that differs from a listed one only in its capitals is still
    // refused when the notes or the cents differ. A name that is not in the list passes.
    for (const auto& known : tuningStore.tunings())
        if (known.name.equalsIgnoreCase (name) && (known.notes != restored.notes || known.cents != restored.cents))
            return {};
    return name;
}

void HandpanProcessor::putStateInHostOrder()
{
    // The value tree state lists its parameters by ID; a new document lists them as the host does.
    auto& state = tree.state;
    // Counts only the children found, so a parameter without one leaves no gap. With host order A,
    // B, C and children C, A, B, moving A to 0 gives A, C, B, and moving B to 1 gives A, B, C.
    int position = 0;
    for (auto* parameter : rangedParameters (*this))
    {
        const int index = state.indexOf (childWithId (state, parameter->getParameterID()));
        if (index >= 0)
            state.moveChild (index, position++, nullptr);
    }
}

// Works on a copy of the tree: gaps in the parameters are filled first, then everything that is
// not a parameter is added as a property. restoreFromBinary and restoreSession read the same
// property names back, so both sides must change together.
void HandpanProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // Held to the end, so that a restore cannot change the tuning halfway through. presetLock is
    // taken inside this lock here and in restoreFromBinary; taking the two in the opposite order
    // elsewhere could deadlock.
    const juce::ScopedLock hold (tuningLock);
    auto state = tree.copyState();

    for (auto* parameter : rangedParameters (*this))
    {
        auto child = childWithId (state, parameter->getParameterID());
        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, parameter->getParameterID(), nullptr);
            state.appendChild (child, nullptr);
        }
        // A missing, infinite or NaN value is replaced by what the parameter holds now.
        if (! child.hasProperty (valueProperty) || ! std::isfinite ((double) child.getProperty (valueProperty)))
            child.setProperty (valueProperty, plainValue (*parameter), nullptr);
    }

    // The notes come from the copy being saved, not from currentTuning, so the name is judged
    // against what the document will contain.
    std::array<int, 9> notes = recordedNotes;
    const auto& ids = ParameterSlots::ids();
    for (int field = 0; field < numFields; ++field)
    {
        const auto child = childWithId (state, ids[(size_t) (ParameterSlots::firstTuning + field)]);
        if (child.isValid())
            notes[(size_t) field] = juce::roundToInt ((double) child.getProperty (valueProperty));
    }

    const auto cents = currentTuningCents();
    const bool named = notes == currentTuning.notes && cents == currentTuning.cents;
    // One changed note or cent offset is enough to save an empty name. The property is written
    // even then, because a restore treats a document without it as one that may hold the recorded
    // tuning.
    state.setProperty ("tuningName", named ? currentTuning.name : juce::String(), nullptr);
    // The copied tree can still carry offsets from a document restored earlier, so they are
    // removed rather than just not written. Without the property a restore uses FieldCents {}.
    if (hasCentOffsets (cents))
        state.setProperty (tuningCentsProperty, centOffsetsText (cents), nullptr);
    else
        state.removeProperty (tuningCentsProperty, nullptr);
    state.setProperty ("schema", currentStateSchema, nullptr);
    state.setProperty ("effectPage", effectEditorPage.load(), nullptr);
    state.setProperty ("performancePage", editorPage.load(), nullptr);
    state.setProperty ("preset", currentFactorySound.load(), nullptr);
    state.setProperty (groovesProperty, juce::String (grooveSetText (grooveExchange.get())), nullptr);

    // Bindings are saved by parameter ID, not by index, so they do not depend on the order of the
    // parameters. An index without a parameter is dropped.
    std::vector<std::pair<int, juce::String>> bindings;
    for (const auto& [controller, index] : learnt.bindings())
        if (auto* parameter = hostParameter (index))
            bindings.emplace_back (controller, parameter->getParameterID());
    if (! bindings.empty())
        state.setProperty (midiLearnProperty, midiLearnText (bindings), nullptr);
    else
        state.removeProperty (midiLearnProperty, nullptr);
    // A width of 900 and a height of 600 become "900 600". If either is zero there is no size to
    // remember.
    if (const int w = editorWidth.load(), h = editorHeight.load(); w > 0 && h > 0)
        state.setProperty (editorSizeProperty, juce::String (w) + " " + juce::String (h), nullptr);
    else
        state.removeProperty (editorSizeProperty, nullptr);

    {
        // The three getters take this lock again, which a JUCE critical section allows on the same
        // thread. Holding it around them keeps name, file and modified flag from the same preset.
        const juce::ScopedLock holdPreset (presetLock);
        state.setProperty ("userPresetName", userPresetName(), nullptr);
        state.setProperty ("userPresetFile", userPresetFile(), nullptr);
        state.setProperty ("userPresetModified", isUserPresetModified(), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void HandpanProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreFromBinary (data, sizeInBytes); }

// Every refusal comes before the first revision count, so a rejected document changes nothing.
// After that there must be no early return, as it would leave stateRevision odd and the audio
// thread silent. With keepSession, the MIDI bindings and the editor size stay as they are.
bool HandpanProcessor::restoreFromBinary (const void* data, int sizeInBytes, bool keepSession)
{
    // Host data is checked before anything parses it (nesting, instructions, entities).
    if (data == nullptr || sizeInBytes <= 0 || ! isSafeToParse (data, (size_t) sizeInBytes, DocumentKind::binaryXml))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateDocumentType.toString()) || ! hasPlainParameters (*xml))
        return false;

    auto restored = juce::ValueTree::fromXml (*xml);
    juce::String message;
    if (! restored.isValid() || ! validateState (restored, message, *this))
        return false;

    const juce::ScopedLock hold (tuningLock);
    ++stateRevision; // odd: the audio thread stays silent until the restore is complete
    ++tuningRevision;

    // Fields the document lacks get the recorded notes explicitly, so the result does not depend
    // on what the value tree state does with a parameter that has no child.
    const auto& ids = ParameterSlots::ids();
    for (int field = 0; field < numFields; ++field)
    {
        const auto& id = ids[(size_t) (ParameterSlots::firstTuning + field)];
        if (! childWithId (restored, id).isValid())
            restored.appendChild (
                juce::ValueTree (paramType, { { idProperty, id }, { valueProperty, recordedNotes[(size_t) field] } }), nullptr);
    }
    if (! childWithId (restored, "impact").isValid())
        restored.appendChild (juce::ValueTree (paramType, { { idProperty, "impact" }, { valueProperty, 0 } }), nullptr);

    // The value tree state gets a copy: from here on its timer may write its tree on the
    // message thread, while the rest of the restore (on whatever thread the host called from)
    // reads only its own document.
    bulkChange.store (true);
    tree.replaceState (restored.createCopy());
    bulkChange.store (false);

    // Must follow replaceState, since the notes are read back from the parameters and not from the
    // document.
    Tuning tuning;
    for (int field = 0; field < numFields; ++field)
        tuning.notes[(size_t) field] = juce::roundToInt (parameterValue (ids[(size_t) (ParameterSlots::firstTuning + field)]));
    // Missing or unreadable offsets count as FieldCents {}.
    tuning.cents = readCentOffsets (restored[tuningCentsProperty].toString()).value_or (FieldCents {});
    storeFieldCents (tuning.cents);
    // A stored name has to pass restoredTuningName, even if it is empty. Only a document without
    // the property can get the recorded name, and only when its notes are the recorded ones.
    if (restored.hasProperty ("tuningName"))
        tuning.name = restoredTuningName (restored.getProperty ("tuningName").toString(), tuning);
    else if (tuning.notes == recordedNotes)
        tuning.name = recordedTuningName;
    currentTuning = tuning;
    // Even again: notes, cents and name belong together from here. stateRevision stays odd because
    // the grooves, pages and preset are still to come.
    ++tuningRevision;

    // Documents from before the grooves bring the factory set (and "Groove keys" off).
    grooveExchange.set (restored.hasProperty (groovesProperty)
                            ? readGrooveSet (restored[groovesProperty].toString().toStdString())
                            : factoryGrooveSet());

    // Stored numbers are forced into range: a page of 9 becomes 6, and a missing one becomes 5.
    effectEditorPage.store (juce::jlimit (0, 6, (int) restored.getProperty ("effectPage", 5)));
    editorPage.store (juce::jlimit (0, 3, (int) restored.getProperty ("performancePage", 0)));
    // -1 means that no factory sound is current, which is also what saving or loading a user
    // preset writes.
    currentFactorySound.store (juce::jlimit (-1, 11, (int) restored.getProperty ("preset", -1)));

    if (! keepSession)
        restoreSession (restored);

    // The modified flag has to come from the document. The baselines are taken from these same
    // restored values, so comparing them could not show that the preset had been edited before the
    // state was saved.
    restoreUserPresetIdentity (restored.getProperty ("userPresetName").toString(),
                               restored.getProperty ("userPresetFile").toString(), restored,
                               (bool) restored.getProperty ("userPresetModified", false));

    // Set before stateRevision turns even, so the request is already there when the audio thread
    // sees the restore as complete.
    resetRequest.store (true);
    ++stateRevision;
    return true;
}

// Replaces the session's bindings instead of adding to them. It runs after replaceState because
// "mpe" is read from the restored parameters and passed on with each binding. IDs that match no
// parameter are skipped.
void HandpanProcessor::restoreSession (const juce::ValueTree& restored)
{
    // An older document has no bindings and no size: none, and the window's design size.
    learnt.forgetAll();
    const bool mpe = parameterValue ("mpe") > 0.5f;
    for (const auto& [controller, id] : readMidiLearn (restored[midiLearnProperty].toString()))
        if (auto* parameter = tree.getParameter (id))
            learnt.bind (controller, parameter->getParameterIndex(), mpe);
    juce::StringArray size;
    size.addTokens (restored[editorSizeProperty].toString(), " ", "");
    // Exactly two numbers are needed, each from 1 to 10000. "900 600" is taken, while "900", "0
    // 600" and "900 20000" all store 0 for both, which the next save leaves out.
    const int w = size.size() == 2 ? size[0].getIntValue() : 0, h = size.size() == 2 ? size[1].getIntValue() : 0;
    const bool sized = w > 0 && h > 0 && w <= 10000 && h <= 10000;
    editorWidth.store (sized ? w : 0);
    editorHeight.store (sized ? h : 0);
    ++midiLearnRevision;
}

// Goes through the same document a host would receive, so a snapshot holds everything a saved
// state does. The tree is invalid if the block cannot be read back.
juce::ValueTree HandpanProcessor::snapshotState()
{
    juce::MemoryBlock block;
    getStateInformation (block);
    if (const auto xml = getXmlFromBinary (block.getData(), (int) block.getSize()))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

//==================================================================================================
bool HandpanProcessor::savePreset (const juce::String& name, const juce::ValueTree& document, bool overwrite,
                                   const juce::String& category)
{
    // An empty message means success so far: each later step runs only while it is empty, and the
    // first failure is the one reported.
    const auto trimmed = name.trim();
    auto copy = document.createCopy();
    juce::String message;

    for (const auto* factoryName : factorySoundNames)
        if (trimmed.equalsIgnoreCase (factoryName))
            message = factoryNameTaken;

    if (message.isEmpty())
        validateState (copy, message, *this);

    if (message.isEmpty())
    {
        copy.setProperty ("preset", -1, nullptr);
        copy.setProperty ("userPresetName", trimmed, nullptr);
        copy.setProperty ("userPresetFile", trimmed + presetExtension, nullptr);
        copy.setProperty ("userPresetModified", false, nullptr);
        copy.removeProperty (midiLearnProperty, nullptr); // the session's, not the sound's
        copy.removeProperty (editorSizeProperty, nullptr);
        // The identity changes only after this succeeds, so a failed write leaves the previous
        // user preset in place.
        if (! presetLibrary.writePreset (trimmed, copy, overwrite, category))
            message = presetLibrary.message();
    }

    {
        const juce::ScopedLock hold (presetLock);
        presetMessage = message;
    }

    if (message.isNotEmpty())
        return false;

    // The baselines come from the saved document, not from the current settings. A parameter moved
    // since that document was made therefore counts as a modification.
    restoreUserPresetIdentity (trimmed, trimmed + presetExtension, copy, false);
    currentFactorySound.store (-1);
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    return true;
}

bool HandpanProcessor::loadPreset (const juce::File& file)
{
    juce::ValueTree document;
    juce::String name, message;

    if (PresetLibrary::readPresetFile (file, document, name, message) && validateState (document, message, *this))
    {
        // Only a file directly in the preset folder keeps its file name; one from elsewhere, a
        // subfolder included, is known by its preset name alone.
        const bool inFolder = file.getParentDirectory() == presetLibrary.presetFolder();
        document.setProperty ("preset", -1, nullptr);
        document.setProperty ("userPresetName", name, nullptr);
        document.setProperty ("userPresetFile", inFolder ? file.getFileName() : juce::String(), nullptr);
        document.setProperty ("userPresetModified", false, nullptr);

        // Packed as host data so that a preset takes the same checks and the same locked restore
        // as a session. If no XML can be made the block stays empty, and restoreFromBinary refuses
        // it.
        juce::MemoryBlock block;
        if (const auto xml = document.createXml())
            copyXmlToBinary (*xml, block);

        if (restoreFromBinary (block.getData(), (int) block.getSize(), true))
            updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
        else
            message = notAHandpanFile;
    }

    const juce::ScopedLock hold (presetLock);
    // Stored on success too, which clears the message of an earlier failure.
    presetMessage = message;
    return message.isEmpty();
}

void HandpanProcessor::restoreUserPresetIdentity (const juce::String& name, const juce::String& file,
                                                  const juce::ValueTree& document, bool modified)
{
    const juce::ScopedLock hold (presetLock);
    userPreset.baselines.clear();
    userPreset.name = isValidPresetName (name) ? name : juce::String();

    // The part before the extension must itself be a valid preset name: "Dawn.thpan" is tested as
    // "Dawn". Otherwise the preset is kept without a file.
    const bool fileIsPreset = file.endsWithIgnoreCase (presetExtension)
                              && isValidPresetName (file.dropLastCharacters (presetExtension.length()));
    userPreset.file = fileIsPreset ? file : juce::String();
    userPreset.modified = modified;

    if (userPreset.name.isNotEmpty())
        for (const auto& child : document)
            if (auto* parameter = tree.getParameter (child.getProperty (idProperty).toString()))
            {
                // The value as the parameter holds it (snapped to its steps), so that a preset
                // does not count as changed the moment it is loaded.
                const auto value = (float) child.getProperty (valueProperty);
                userPreset.baselines.emplace_back (parameter, parameter->convertFrom0to1 (parameter->convertTo0to1 (value)));
            }

    // Set last, after the name and baselines are in place, because isUserPresetModified reads it
    // before taking the lock. An invalid name was emptied above and so leaves no preset present.
    userPreset.present.store (userPreset.name.isNotEmpty());
}

bool HandpanProcessor::isUserPresetModified() const
{
    if (! userPreset.present.load())
        return false;

    const juce::ScopedLock hold (presetLock);
    // Once set, this flag outweighs the comparison below, so moving the parameters back does not
    // clear it.
    if (userPreset.modified)
        return true;

    // Compared afresh on each call, so a parameter returned to its baseline no longer counts. The
    // margin absorbs float rounding: with a baseline of 0.5, 0.50005 is unchanged and 0.51 is
    // modified.
    for (const auto& [parameter, baseline] : userPreset.baselines)
        if (std::abs (plainValue (*parameter) - baseline) > 0.0001f)
            return true;

    return false;
}

juce::String HandpanProcessor::userPresetName() const
{
    const juce::ScopedLock hold (presetLock);
    // Returns a copy made under the lock, or an empty name when no user preset is present,
    // whatever the name field still holds.
    return userPreset.present.load() ? userPreset.name : juce::String();
}

juce::String HandpanProcessor::userPresetFile() const
{
    const juce::ScopedLock hold (presetLock);
    return userPreset.present.load() ? userPreset.file : juce::String();
}

// Gives the outcome of the latest save or load, empty if it succeeded.
juce::String HandpanProcessor::lastPresetMessage() const
{
    const juce::ScopedLock hold (presetLock);
    return presetMessage;
}
} // namespace handpan
