#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace handpan
{
/** "<", "Find sound" and ">" for a combo box: steps through its real items with wrap-around and
    opens a search bubble that filters the items as one types. Loading is the combo's own change
    callback, fired by selecting an item with notification. */
class SoundNavigator : public juce::Component
{
public:
    explicit SoundNavigator (juce::ComboBox& comboToDrive);

    /** Selects the previous (-1) or next (+1) real item, wrapping past the ends. */
    void step (int direction);
    /** Opens the search bubble over the editor; nothing happens outside an editor. While the
        bubble is open it gives its search field the keys again instead of opening another. */
    void openSearch();
    /** Points the open bubble at the navigator again (the window was resized). */
    void placeSearch();
    /** The open search bubble, or nullptr. */
    juce::CallOutBox* searchBubble() const noexcept { return bubble.getComponent(); }

    void resized() override;

    /** Whether an item ID names something loadable (headings, separators, 999 and the project
        preset are skipped). */
    static bool isRealItem (int itemId) noexcept { return itemId > 0 && itemId != 999 && itemId != 900000; }

    /** An item's category and whether it is a favourite; the search finds by both. */
    std::function<std::pair<juce::String, bool> (int itemId)> describe;
    /** Marks or unmarks an item as a favourite (the star at the start of a result's row). */
    std::function<void (int itemId)> toggleFavourite;

    /** The content of the search bubble. */
    class Results : public juce::Component, public juce::ListBoxModel
    {
    public:
        explicit Results (juce::ComboBox& comboToSearch, SoundNavigator* owner = nullptr);

        class Filter : public juce::TextEditor
        {
        public:
            bool keyPressed (const juce::KeyPress& key) override;
            std::function<void (int)> onArrow;
        };

        void paint (juce::Graphics& g) override;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int lastRowSelected) override;

        void search();
        void load();
        void moveSelection (int stepBy);

        Filter& searchField() noexcept { return filter; }
        juce::ListBox& resultList() noexcept { return list; }
        juce::Label& statusLabel() noexcept { return status; }
        const std::vector<std::pair<int, juce::String>>& results() const noexcept { return found; }

    private:
        juce::Component::SafePointer<juce::ComboBox> combo;
        juce::Component::SafePointer<SoundNavigator> navigator;
        std::vector<std::pair<int, juce::String>> found;
        std::vector<std::pair<juce::String, bool>> foundTags;
        juce::ListBox list { "Preset results" };
        Filter filter;
        juce::Label status;
        std::function<void (int)> arrowKey;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Results)
    };

    juce::TextButton& backButton() noexcept { return back; }
    juce::TextButton& findButton() noexcept { return find; }
    juce::TextButton& nextButton() noexcept { return next; }

private:
    juce::ComboBox& combo;
    juce::TextButton back { "<" }, find { "Find sound" }, next { ">" };
    juce::Component::SafePointer<juce::CallOutBox> bubble;
    juce::Component::SafePointer<Results> bubbleResults;

    juce::Rectangle<int> areaInEditor (juce::Component& editor) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundNavigator)
};
} // namespace handpan
