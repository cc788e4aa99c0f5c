#include "editor/PresetBar.h"

#include "parameters/FactorySounds.h"
#include "processor/HandpanProcessor.h"
#include "editor/EditorDialogs.h"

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

    addAndMakeVisible (soundNavigator);
    addAndMakeVisible (combo);
    addAndMakeVisible (saveAsButton);
    addAndMakeVisible (filesButton);

    rescan (true);
    refresh();
    startTimerHz (10);
}

PresetBar::~PresetBar() { stopTimer(); }

void PresetBar::resized()
{
    soundNavigator.setBounds (0, 0, 270, 24);
    combo.setBounds (0, 26, 270, 32);
    saveAsButton.setBounds (278, 26, 108, 32);
    filesButton.setBounds (394, 26, 88, 32);
}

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
    refresh();
}

void PresetBar::rescan (bool force)
{
    juce::StringArray lines;
    for (auto& file : instrument.presets().presetFolder().findChildFiles (juce::File::findFiles, false, "*.thpan"))
        lines.add (file.getFileName() + "|" + juce::String (file.getSize()) + "|"
                   + juce::String (file.getLastModificationTime().toMilliseconds()));
    lines.sort (false);

    if (force || lines != fileList)
        if (instrument.presets().rescan())
            fileList = lines;
    signature.clear();
}

void PresetBar::timerCallback()
{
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
    if (combo.isPopupActive())
        return;
    if (getPeer() != nullptr && ! isShowing())
        return;

    if (++ticks % 30 == 0)
        rescan (false);

    const auto name = instrument.userPresetName();
    const auto fileName = instrument.userPresetFile();
    const bool modified = instrument.isUserPresetModified();

    juce::String newSignature;
    int currentId = 0;
    const auto& entries = instrument.presets().entries();
    std::vector<int> ids;
    for (auto& entry : entries)
    {
        ids.push_back (itemIdFor (entry.file));
        newSignature << entry.file.getFileName() << "|" << entry.name << "\n";
        if (currentId == 0 && name.isNotEmpty() && entry.file.getFileName().equalsIgnoreCase (fileName) && entry.name == name)
            currentId = ids.back();
    }
    const bool project = name.isNotEmpty() && currentId == 0;
    const bool unreadableFolder = instrument.presets().folderIsUnreadable();
    newSignature << name << "|" << (modified ? 1 : 0) << "|" << (project ? 1 : 0) << "|" << (unreadableFolder ? 1 : 0);

    if (newSignature != signature)
    {
        combo.clear (juce::dontSendNotification);
        combo.addSectionHeading ("Factory sounds");
        for (size_t i = 0; i < factorySoundNames.size(); ++i)
            combo.addItem (factorySoundNames[i], (int) i + 1);
        if (! entries.empty())
        {
            combo.addSeparator();
            combo.addSectionHeading ("My presets");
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

    const int selected = name.isNotEmpty() ? (project ? projectItemId : currentId) : instrument.currentFactorySound.load() + 1;
    if (selected > 0)
        combo.setSelectedId (selected, juce::dontSendNotification);
    else
        combo.setSelectedId (0, juce::dontSendNotification);

    combo.setTooltip (name.isNotEmpty()
                          ? name + (modified ? " (modified)" : "") + ". Complete instrument preset; Save as makes a copy."
                          : juce::String ("Factory sounds and your complete saved Handpan presets."));
}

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

void PresetBar::saveNow (const juce::String& name, const juce::ValueTree& document, bool overwrite)
{
    if (instrument.savePreset (name, document, overwrite))
    {
        rescan (true);
        refresh();
    }
    else
    {
        showError (instrument.lastPresetMessage());
    }
}

void PresetBar::saveUnderName (const juce::String& rawName, const juce::ValueTree& document)
{
    const auto name = rawName.trim();
    const auto existing = instrument.presets().fileForName (name);
    if (existing != juce::File() && existing.existsAsFile())
    {
        if (! canShowDialogs())
            return;
        juce::Component::SafePointer<PresetBar> safe (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace saved preset?",
                                            "A preset named \"" + name + "\" already exists.", "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create ([safe, name, document] (int result) {
                                                if (result == 1 && safe != nullptr)
                                                    safe->saveNow (name, document, true);
                                            }));
        return;
    }
    saveNow (name, document, false);
}

void PresetBar::saveAs()
{
    if (! canShowDialogs())
        return;
    const auto document = instrument.snapshotState();
    const auto current = instrument.userPresetName();

    auto* window = new juce::AlertWindow ("Save Handpan preset",
                                          "Save the complete sound, tuning, effects and performance settings.",
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", current.isNotEmpty() ? current : juce::String ("My Handpan"), "Name:");
    if (auto* field = window->getTextEditor ("name"))
        field->setInputRestrictions (48);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PresetBar> safe (this);
    showNameDialog (window, [safe, document] (int result, const juce::String& name) {
        if (result == 1 && safe != nullptr)
            safe->saveUnderName (name, document);
    });
}

bool PresetBar::canUpdateCurrentPreset() const
{
    const auto name = instrument.userPresetName();
    const auto fileName = instrument.userPresetFile();
    return name.isNotEmpty() && fileName.equalsIgnoreCase (name + ".thpan")
           && instrument.presets().presetFolder().getChildFile (fileName).existsAsFile();
}

void PresetBar::updateCurrentPreset()
{
    if (canUpdateCurrentPreset())
        saveNow (instrument.userPresetName(), instrument.snapshotState(), true);
}

void PresetBar::openPresetFolder()
{
    const auto folder = instrument.presets().presetFolder();
    bool started = folder.createDirectory().wasOk();
#if JUCE_LINUX || JUCE_BSD
    // Starting the opener succeeds even when it cannot run or finds no file browser; the timer
    // looks at its exit code.
    if (started)
    {
        auto opener = std::make_unique<juce::ChildProcess>();
        auto command = folderOpener;
        command.add (folder.getFullPathName());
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
    rescan (true);
    refresh();
    if (instrument.presets().message().isNotEmpty())
        showError (instrument.presets().message());
}

void PresetBar::loadPresetFile()
{
    chooser = std::make_unique<juce::FileChooser> ("Load Handpan preset", instrument.presets().presetFolder(),
                                                   "*.thpan;*.handpanstate");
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
