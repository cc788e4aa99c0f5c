/*
 * Keeps one combo box in step with the factory sounds and the preset folder, and turns a choice in
 * it into a load on the processor. Item IDs tie the parts together: 1 to 999 are read as factory
 * sounds, files get IDs from 1000 up, and two high IDs mark rows that load nothing. The timer
 * calls refresh() ten times a second; it rebuilds the combo when a text signature of its contents
 * differs from the last one. Saves and favourite changes run rescan() before refresh(), because
 * refresh() shows what the library last read. refresh() changes the combo silently, so it never
 * triggers a load.
 */
#include "editor/PresetBar.h"

#include "parameters/FactorySounds.h"
#include "processor/HandpanProcessor.h"
#include "editor/EditorDialogs.h"
#include "editor/HandpanLook.h"

namespace handpan
{
PresetBar::PresetBar (HandpanProcessor& processor) : instrument (processor)
{
    setComponentID ("preset-bar");
    setSize (482, 66);

    combo.setComponentID ("instrument-preset");
    combo.setTextWhenNothingSelected ("Custom sound");
    combo.onChange = [this] { comboChanged(); };

    saveAsButton.setComponentID ("save-preset");
    saveAsButton.setTooltip ("Save the complete instrument: tuning, Impact, effects, chords, arpeggio and MIDI settings.");
    saveAsButton.onClick = [this] { saveAs(); };
    filesButton.setComponentID ("preset-files");
    filesButton.onClick = [this] { files(); };

    star.setComponentID ("favourite-sound");
    // A click does not flip the star by itself; refresh() sets its state from the library, so it
    // shows what is stored.
    star.setClickingTogglesState (false);
    star.onClick = [this] { toggleFavourite (combo.getSelectedId()); };
    soundNavigator.describe = [this] (int itemId) {
        return std::pair<juce::String, bool> (categoryOf (itemId), isFavourite (itemId));
    };
    soundNavigator.toggleFavourite = [this] (int itemId) { toggleFavourite (itemId); };

    addAndMakeVisible (soundNavigator);
    addAndMakeVisible (combo);
    addAndMakeVisible (saveAsButton);
    addAndMakeVisible (filesButton);
    addAndMakeVisible (star);

    // The library must be read before refresh() can list its entries, and the timer starts once
    // the bar is filled.
    rescan (true);
    refresh();
    startTimerHz (10);
}

// Stops the callbacks before the members they use are destroyed.
PresetBar::~PresetBar() { stopTimer(); }

// Fixed positions for the 482 pixel width set in the constructor: the last button ends at 394 + 88
// = 482, and the combo and star together end at 270, like the navigator above them.
void PresetBar::resized()
{
    soundNavigator.setBounds (0, 0, 270, 24);
    combo.setBounds (0, 26, 236, 32);
    star.setBounds (240, 26, 30, 32);
    saveAsButton.setBounds (278, 26, 108, 32);
    filesButton.setBounds (394, 26, 88, 32);
}

// IDs are handed out in order and never taken back: the first file gets 1000, the third 1002. A
// file that disappears keeps its pair, so no other file can inherit its ID while the bar lives.
int PresetBar::itemIdFor (const juce::File& file)
{
    for (auto& entry : itemIds)
        if (entry.first == file)
            return entry.second;
    const int id = 1000 + (int) itemIds.size();
    itemIds.emplace_back (file, id);
    return id;
}

void PresetBar::comboChanged()
{
    const int id = combo.getSelectedId();
    const EditHistory::ScopedStep step (instrument.editHistory(), "Load sound");
    // ID 5 applies factory sound 4, since IDs start at 1 and indices at 0. ID 0 and the two
    // special rows match neither range and go straight to refresh().
    if (id >= 1 && id < 1000)
    {
        instrument.applyFactorySound (id - 1);
    }
    else if (id >= 1000 && id < projectItemId)
    {
        for (auto& entry : itemIds)
            if (entry.second == id)
            {
                if (! instrument.loadPreset (entry.first))
                    showError (instrument.lastPresetMessage());
                break;
            }
    }
    // Also needed after a failed load: the combo already shows the chosen row, and this sets it
    // back to what the processor reports as current.
    refresh();
}

// Returns an empty key for anything that is not a factory sound or a known file, such as ID 0 or
// the project row. Callers take an empty key to mean that the item cannot be a favourite.
juce::String PresetBar::keyOf (int itemId)
{
    if (itemId >= 1 && itemId <= (int) factorySoundNames.size())
        return PresetLibrary::factoryKey (itemId - 1);
    for (auto& entry : itemIds)
        if (entry.second == itemId)
            return PresetLibrary::savedKey (entry.first);
    return {};
}

bool PresetBar::isFavourite (int itemId)
{
    const auto key = keyOf (itemId);
    return key.isNotEmpty() && instrument.presets().isFavourite (key);
}

// A saved sound takes two lookups, from ID to file and from file to library entry. A file that has
// left the library still has its ID but no entry, so its category comes back empty.
juce::String PresetBar::categoryOf (int itemId)
{
    if (itemId >= 1 && itemId <= (int) factorySoundNames.size())
        return factorySoundCategories[(size_t) itemId - 1];
    for (auto& entry : itemIds)
        if (entry.second == itemId)
            for (const auto& preset : instrument.presets().entries())
                if (preset.file == entry.first)
                    return preset.category;
    return {};
}

void PresetBar::toggleFavourite (int itemId)
{
    const auto key = keyOf (itemId);
    if (key.isEmpty())
        return;
    if (! instrument.presets().setFavourite (key, ! instrument.presets().isFavourite (key)))
        showError (instrument.presets().message());
    // Runs after a failure too, so the star returns to what the library holds. When the rescan
    // succeeds it also records the favourites file's new time and size, so the timer does not take
    // this change for a new one.
    rescan (true);
    signature.clear();
    refresh();
}

void PresetBar::StarButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto area = getLocalBounds().toFloat().reduced (4.0f);
    // In the 30 by 32 button the reduced area is 22 by 24, so the outer radius is 11 and the inner
    // one 4.95.
    const float r = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    juce::Path shape;
    shape.addStar (area.getCentre(), 5, r * 0.45f, r, 0.0f);
    const auto accent = juce::Colour (HandpanLook::accent);
    if (getToggleState())
    {
        g.setColour (accent);
        g.fillPath (shape);
    }
    g.setColour (highlighted || hasKeyboardFocus (false) ? accent.brighter (0.3f) : accent.withAlpha (0.8f));
    g.strokePath (shape, juce::PathStrokeType (1.5f));
}

// Compares a listing of names, sizes and modification times with the last one, so that an unforced
// call makes the library read its presets again only when something on disk differs.
void PresetBar::rescan (bool force)
{
    juce::StringArray lines;
    for (auto& file : instrument.presets().presetFolder().findChildFiles (juce::File::findFiles, false, "*.thpan"))
        lines.add (file.getFileName() + "|" + juce::String (file.getSize()) + "|"
                   + juce::String (file.getLastModificationTime().toMilliseconds()));
    // The order in which a folder is listed is not guaranteed; without sorting, the same files
    // could look like a change.
    lines.sort (false);
    // The favourites are shared too: another instance's star shows up as its presets do.
    if (const auto favourites = instrument.presets().favouritesFile(); favourites.existsAsFile())
        lines.add ("favourites|" + juce::String (favourites.getLastModificationTime().toMilliseconds()) + "|"
                   + juce::String (favourites.getSize()));

    // The listing is remembered only when the library's rescan succeeds, so after a failure the
    // next pass sees a difference and tries again.
    if (force || lines != fileList)
        if (instrument.presets().rescan())
            fileList = lines;
    // The signature built in refresh() is never empty, so clearing this one makes the next
    // refresh() rebuild the combo, provided it gets past its early returns.
    signature.clear();
}

void PresetBar::timerCallback()
{
    // Polls the folder opener without blocking. The process is released once its exit code is
    // read, so a failure is reported once and not on every tick.
    if (openingFolder != nullptr && ! openingFolder->isRunning())
    {
        const bool opened = openingFolder->getExitCode() == 0;
        openingFolder.reset();
        if (! opened)
            showError ("The preset folder could not be opened.");
    }
    refresh();
}

void PresetBar::refresh()
{
    // Rebuilding now would change the items under an open popup. The tick count stands still as
    // well, so the folder check is only put off.
    if (combo.isPopupActive())
        return;
    // Skips the work while the bar sits in a window but is hidden. With no window yet, as in the
    // constructor, it carries on so that the combo is filled before it is first seen.
    if (getPeer() != nullptr && ! isShowing())
        return;

    // At 10 Hz, 30 ticks are about three seconds; direct calls to refresh() count as ticks too.
    // This comes before entries() is read, so the same pass shows what the rescan found.
    if (++ticks % 30 == 0)
        rescan (false);

    const auto name = instrument.userPresetName();
    const auto fileName = instrument.userPresetFile();
    const bool modified = instrument.isUserPresetModified();

    // The signature has to cover everything the rebuild below displays. A value left out would not
    // cause a rebuild when it alone changes.
    juce::String newSignature;
    int currentId = 0;
    const auto& entries = instrument.presets().entries();
    std::vector<int> ids;
    for (auto& entry : entries)
    {
        ids.push_back (itemIdFor (entry.file));
        newSignature << entry.file.getFileName() << "|" << entry.name << "\n";
        // Both the file name, ignoring case, and the preset's own name must match, and the first
        // match wins.
        if (currentId == 0 && name.isNotEmpty() && entry.file.getFileName().equalsIgnoreCase (fileName) && entry.name == name)
            currentId = ids.back();
    }
    // A named preset without a matching library entry, for example because its file was deleted,
    // gets a row of its own so that the combo can still show its name.
    const bool project = name.isNotEmpty() && currentId == 0;
    const bool unreadableFolder = instrument.presets().folderIsUnreadable();
    for (size_t i = 0; i < factorySoundNames.size(); ++i)
        newSignature << (instrument.presets().isFavourite (PresetLibrary::factoryKey ((int) i)) ? "*" : "-");
    for (auto& entry : entries)
        newSignature << (instrument.presets().isFavourite (PresetLibrary::savedKey (entry.file)) ? "*" : "-") << entry.category;
    newSignature << name << "|" << (modified ? 1 : 0) << "|" << (project ? 1 : 0) << "|" << (unreadableFolder ? 1 : 0);

    if (newSignature != signature)
    {
        // Sent silently, because a notification would run comboChanged(). Clearing also drops the
        // selection, which is set again after the rebuild.
        combo.clear (juce::dontSendNotification);
        combo.addSectionHeading ("Factory sounds");
        for (size_t i = 0; i < factorySoundNames.size(); ++i)
            combo.addItem (factorySoundNames[i], (int) i + 1);
        if (! entries.empty())
        {
            combo.addSeparator();
            combo.addSectionHeading ("My presets");
            // ids was filled in the same order as entries, so the same index serves both. The
            // asterisk goes only to the current preset, and only while it is modified.
            for (size_t i = 0; i < entries.size(); ++i)
                combo.addItem (entries[i].name + (ids[i] == currentId && modified ? " *" : ""), ids[i]);
        }
        if (unreadableFolder)
        {
            // Says why the user's presets are missing rather than showing an empty list.
            combo.addSeparator();
            combo.addSectionHeading ("My presets");
            combo.addItem (instrument.presets().message(), unreadableFolderItemId);
            combo.setItemEnabled (unreadableFolderItemId, false);
        }
        if (project)
        {
            combo.addSeparator();
            combo.addItem (name + (modified ? " *" : "") + " (project)", projectItemId);
        }
        signature = newSignature;
    }

    // Without a user preset, factory index 0 selects ID 1, while an index of -1 gives 0, which
    // clears the selection and brings up the "Custom sound" text.
    const int selected = name.isNotEmpty() ? (project ? projectItemId : currentId) : instrument.currentFactorySound.load() + 1;
    if (selected > 0)
        combo.setSelectedId (selected, juce::dontSendNotification);
    else
        combo.setSelectedId (0, juce::dontSendNotification);

    const int shown = combo.getSelectedId();
    const bool favourite = isFavourite (shown);
    star.setToggleState (favourite, juce::dontSendNotification);
    // The project row has no key, so the star is disabled there.
    star.setEnabled (keyOf (shown).isNotEmpty());
    star.setTooltip (favourite ? "A favourite: click to unmark it. Favourites are kept beside your presets, for every "
                                 "instance; search finds them by \"favourite\"."
                               : "Mark this sound as a favourite.");
    combo.setTooltip (name.isNotEmpty()
                          ? name + (modified ? " (modified)" : "") + ". Complete instrument preset; Save as makes a copy."
                          : juce::String ("Factory sounds and your complete saved Handpan presets."));
}

// Returns at once: the box is asynchronous, and the caller's next steps run while it is open.
void PresetBar::showError (const juce::String& message)
{
    lastErrorMessage = message;
    if (! canShowDialogs())
        return;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Preset was not saved or loaded")
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
                                  nullptr);
}

// The common last step of saving, replacing and updating. The rescan gives a new file its library
// entry before refresh() looks for it; after a failure the list is left alone.
void PresetBar::saveNow (const juce::String& name, const juce::ValueTree& document, bool overwrite, const juce::String& category)
{
    if (instrument.savePreset (name, document, overwrite, category))
    {
        rescan (true);
        refresh();
    }
    else
    {
        showError (instrument.lastPresetMessage());
    }
}

void PresetBar::saveUnderName (const juce::String& rawName, const juce::ValueTree& document, const juce::String& category)
{
    const auto name = rawName.trim();
    const auto existing = instrument.presets().fileForName (name);
    if (existing != juce::File() && existing.existsAsFile())
    {
        // With no way to ask, nothing is saved and the existing file stays as it is.
        if (! canShowDialogs())
            return;
        // The bar may be gone by the time the question is answered, so the callback holds copies
        // of what it needs and checks the pointer. Overwriting is allowed only on result 1, the
        // "Replace" button.
        juce::Component::SafePointer<PresetBar> safe (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace saved preset?",
                                            "A preset named \"" + name + "\" already exists.", "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create ([safe, name, document, category] (int result) {
                                                if (result == 1 && safe != nullptr)
                                                    safe->saveNow (name, document, true, category);
                                            }));
        return;
    }
    saveNow (name, document, false, category);
}

void PresetBar::saveAs()
{
    if (! canShowDialogs())
        return;
    // Taken before the dialog opens and not in its callback, so the document belongs to the moment
    // "Save as..." was chosen.
    const auto document = instrument.snapshotState();
    const auto current = instrument.userPresetName();

    auto* window = new juce::AlertWindow ("Save Handpan preset",
                                          "Save the complete sound, tuning, effects and performance settings.",
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", current.isNotEmpty() ? current : juce::String ("My Handpan"), "Name:");
    if (auto* field = window->getTextEditor ("name"))
        field->setInputRestrictions (48);
    // Index 0 stands for an empty category, which is why the callback accepts only indices above
    // 0. An unknown category gives -1 from indexOf(), and jmax turns that into 0.
    juce::StringArray categories { "No category" };
    for (const auto* category : soundCategories)
        categories.add (category);
    window->addComboBox ("category", categories, "Category:");
    if (auto* box = window->getComboBoxComponent ("category"))
    {
        box->setSelectedItemIndex (juce::jmax (0, categories.indexOf (categoryOf (combo.getSelectedId()))),
                                   juce::dontSendNotification);
    }
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The bar and the window can disappear independently, so each has its own pointer. If the
    // window is already gone, the category stays empty and the save still goes ahead.
    juce::Component::SafePointer<PresetBar> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    showNameDialog (
        window,
        [safe, dialog, document] (int result, const juce::String& name) {
            juce::String category;
            if (dialog != nullptr)
                if (auto* box = dialog->getComboBoxComponent ("category"); box != nullptr && box->getSelectedItemIndex() > 0)
                    category = box->getText();
            if (result == 1 && safe != nullptr)
                safe->saveUnderName (name, document, category);
        },
        this);
}

// The save is given only a name, not a file, so the file must be called after the preset. A preset
// named "Dusk" stored in "Dusk 2.thpan" cannot be updated this way.
bool PresetBar::canUpdateCurrentPreset() const
{
    const auto name = instrument.userPresetName();
    const auto fileName = instrument.userPresetFile();
    return name.isNotEmpty() && fileName.equalsIgnoreCase (name + ".thpan")
           && instrument.presets().presetFolder().getChildFile (fileName).existsAsFile();
}

void PresetBar::updateCurrentPreset()
{
    // Checked again because the file may have vanished since the menu was built. The category is
    // passed along so that the update keeps it.
    if (canUpdateCurrentPreset())
        saveNow (instrument.userPresetName(), instrument.snapshotState(), true, categoryOf (combo.getSelectedId()));
}

void PresetBar::openPresetFolder()
{
    const auto folder = instrument.presets().presetFolder();
    // Also succeeds when the folder already exists, so it can be opened before a first preset was
    // saved.
    bool started = folder.createDirectory().wasOk();
#if JUCE_LINUX || JUCE_BSD
    // Starting the opener succeeds even when it cannot run or finds no file browser; the timer
    // looks at its exit code.
    if (started)
    {
        auto opener = std::make_unique<juce::ChildProcess>();
        auto command = folderOpener;
        command.add (folder.getFullPathName());
        // The 0 asks for neither output stream, since only the exit code is of interest.
        started = opener->start (command, 0);
        if (started)
            openingFolder = std::move (opener);
    }
#else
    started = started && folder.startAsProcess();
#endif
    if (! started)
        showError ("The preset folder could not be opened.");
}

void PresetBar::refreshPresetList()
{
    // Forced, so the presets are read again even when the listing looks unchanged.
    rescan (true);
    refresh();
    if (instrument.presets().message().isNotEmpty())
        showError (instrument.presets().message());
}

void PresetBar::loadPresetFile()
{
    // The system's own dialog where there is one, else the framework's inside the window, in its look.
    chooser = std::make_unique<juce::FileChooser> ("Load Handpan preset", instrument.presets().presetFolder(),
                                                   "*.thpan;*.handpanstate", true, false,
                                                   findParentComponentOfClass<juce::AudioProcessorEditor>());
    // The chooser is a member because it has to outlive this function while its dialog is open;
    // the bar itself may still go first, hence the pointer. Cancelling yields an empty file and
    // changes nothing.
    juce::Component::SafePointer<PresetBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc) {
                              const auto file = fc.getResult();
                              if (safe == nullptr || file == juce::File())
                                  return;
                              const EditHistory::ScopedStep step (safe->instrument.editHistory(), "Load sound");
                              if (! safe->instrument.loadPreset (file))
                                  safe->showError (safe->instrument.lastPresetMessage());
                              safe->refresh();
                          });
}

void PresetBar::files()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Update current preset", canUpdateCurrentPreset());
    menu.addSeparator();
    menu.addItem (2, "Load preset file...");
    menu.addItem (3, "Open presets folder");
    menu.addItem (4, "Refresh preset list");

    juce::Component::SafePointer<PresetBar> safe (this);
    // Closing the menu without a choice gives 0, which ends in the default case.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filesButton), [safe] (int result) {
        if (safe == nullptr)
            return;
        switch (result)
        {
            case 1: safe->updateCurrentPreset(); break;
            case 2: safe->loadPresetFile(); break;
            case 3: safe->openPresetFolder(); break;
            case 4: safe->refreshPresetList(); break;
            default: break;
        }
    });
}
} // namespace handpan
