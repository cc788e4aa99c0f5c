#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SoundNavigator.h"

#include <memory>
#include <utility>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** The sound selector: factory sounds and the user's saved presets in one combo, with
    "Save as..." and a "Files..." menu. Watches the preset folder so that presets saved by another
    instance show up within a few seconds. */
class PresetBar : public juce::Component, private juce::Timer
{
public:
    explicit PresetBar (HandpanProcessor& processor);
    ~PresetBar() override;

    static constexpr int projectItemId = 900000;
    static constexpr int unreadableFolderItemId = 900001;

    void resized() override;

    /** Rebuilds the combo when the library or the current preset changed. */
    void refresh();
    /** Lists the folder; asks the library to rescan when forced or when the listing changed. */
    void rescan (bool force);

    void saveAs();
    void files();
    /** What the "Save as..." dialog does with its name and category (also driven by tests). */
    void saveUnderName (const juce::String& name, const juce::ValueTree& document, const juce::String& category = {});
    /** Marks or unmarks the sound of a combo item as a favourite (the star beside the combo, or
        the star of a row in the search). */
    void toggleFavourite (int itemId);
    bool isFavourite (int itemId);
    /** The category of a combo item's sound, empty for none. */
    juce::String categoryOf (int itemId);
    /** "Update current preset": enabled only for a saved preset whose file is still there. */
    bool canUpdateCurrentPreset() const;
    void updateCurrentPreset();
    void openPresetFolder();
    void refreshPresetList();
    void loadPresetFile();

    /** The program that shows a folder in the system's file browser; on Linux, where starting
        it succeeds even without a file browser, its exit code tells whether it worked. */
    juce::StringArray folderOpener { "xdg-open" };
    /** The message of the last error box (kept also where no box can be shown). */
    const juce::String& lastError() const noexcept { return lastErrorMessage; }
    /** True while the folder opener started last has not yet been seen ending. */
    bool isOpeningFolder() const noexcept { return openingFolder != nullptr; }

    juce::ComboBox& presetCombo() noexcept { return combo; }
    SoundNavigator& navigator() noexcept { return soundNavigator; }
    juce::TextButton& saveButton() noexcept { return saveAsButton; }
    juce::TextButton& filesMenuButton() noexcept { return filesButton; }
    juce::Button& favouriteButton() noexcept { return star; }

    /** A star drawn, not typed: filled for a favourite. */
    struct StarButton : juce::Button
    {
        StarButton() : juce::Button ("Favourite") {}
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** The item ID the bar gives a preset file (a new file gets the next free ID). */
    int itemIdFor (const juce::File& file);

private:
    void timerCallback() override;
    void comboChanged();
    void showError (const juce::String& message);
    void saveNow (const juce::String& name, const juce::ValueTree& document, bool overwrite, const juce::String& category);
    juce::String keyOf (int itemId);

    juce::StringArray fileList;
    HandpanProcessor& instrument;
    juce::ComboBox combo;
    SoundNavigator soundNavigator { combo };
    juce::TextButton saveAsButton { "Save as..." }, filesButton { "Files..." };
    StarButton star;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String signature;
    int ticks = 0;
    std::vector<std::pair<juce::File, int>> itemIds;
    std::unique_ptr<juce::ChildProcess> openingFolder;
    juce::String lastErrorMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace handpan
