/*
 * Steps through and searches the items of a combo box that belongs to someone else. A sound is
 * loaded by selecting its item with a synchronous notification, so the combo's own change handler
 * does the work. The arrow buttons walk the items directly, while the middle button opens a
 * call-out with a text field and a result list. Each edit of the text builds the list again from
 * the combo's present items. Categories and favourites come through the describe and
 * toggleFavourite callbacks, and the search also works when they are not set.
 */
#include "editor/SoundNavigator.h"

#include "editor/HandpanLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
namespace
{
juce::Font defaultFont (float size) { return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, juce::Font::plain); }

} // namespace

//==================================================================================================
SoundNavigator::SoundNavigator (juce::ComboBox& comboToDrive) : combo (comboToDrive)
{
    back.setComponentID ("sound-back");
    back.setTooltip ("Previous sound");
    find.setComponentID ("sound-find");
    find.setTooltip ("Search factory sounds and saved presets (Ctrl+F)");
    next.setComponentID ("sound-next");
    next.setTooltip ("Next sound");

    back.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
    find.onClick = [this] { openSearch(); };

    for (auto* b : { &back, &find, &next })
        addAndMakeVisible (b);
}

void SoundNavigator::resized()
{
    auto area = getLocalBounds();
    back.setBounds (area.removeFromLeft (32));
    next.setBounds (area.removeFromRight (32));
    find.setBounds (area.getX() + 5, area.getY(), juce::jmax (0, area.getWidth() - 10), area.getHeight());
}

void SoundNavigator::step (int direction)
{
    const int n = combo.getNumItems();
    if (n <= 0)
        return;

    // Stays -1 when nothing is selected, so a step forward lands on (-1 + 1 + n) % n = 0, the
    // first item.
    int c = -1;
    const int selectedId = combo.getSelectedId();
    for (int i = 0; i < n; ++i)
        if (selectedId != 0 && combo.getItemId (i) == selectedId)
            c = i;
    // Stepping back from -1 would give n - 2 and miss the last item; from 0 it gives n - 1.
    if (c < 0 && direction < 0)
        c = 0;

    // Adding n keeps the sum from going negative: with 4 items, back from 0 is (0 - 1 + 4) % 4 =
    // 3. At most n tries are made, so the loop ends even if no item is a real one.
    for (int tries = 0; tries < n; ++tries)
    {
        c = (c + direction + n) % n;
        const int id = combo.getItemId (c);
        if (isRealItem (id))
        {
            // The handler runs inside this call and may rebuild the combo, which would leave n and
            // c out of date, so the function returns straight after it.
            combo.setSelectedId (id, juce::sendNotificationSync);
            return;
        }
    }
}

void SoundNavigator::openSearch()
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        return;

    // Only one search is open at a time; a further call brings the existing one forward and
    // returns the focus to its field.
    if (bubble == nullptr)
    {
        // The call-out takes ownership of the results and deletes itself when dismissed, so bubble
        // and bubbleResults merely refer to them.
        auto results = std::make_unique<Results> (combo, this);
        bubbleResults = results.get();
        bubble = &juce::CallOutBox::launchAsynchronously (std::move (results), areaInEditor (*editor), editor);
        // The click that closes the search does not also press whatever lies beneath it.
        bubble->setDismissalMouseClicksAreAlwaysConsumed (true);
    }

    bubble->toFront (false);
    if (bubbleResults != nullptr && bubbleResults->searchField().isShowing())
        bubbleResults->searchField().grabKeyboardFocus();
}

// getBounds() is relative to the parent, so the conversion starts from the parent and not from
// this component.
juce::Rectangle<int> SoundNavigator::areaInEditor (juce::Component& editor) const
{
    return editor.getLocalArea (getParentComponent(), getBounds());
}

// The call-out was placed from the navigator's position at launch, so it has to be placed again
// when that position changes.
void SoundNavigator::placeSearch()
{
    if (bubble == nullptr)
        return;
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        bubble->updatePosition (areaInEditor (*editor), editor->getLocalBounds());
}

//==================================================================================================
bool SoundNavigator::Results::Filter::keyPressed (const juce::KeyPress& key)
{
    // Plain up and down move the list while the caret and the focus stay in the text field. They
    // count as handled even when onArrow is not set.
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        if (onArrow)
            onArrow (key == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

SoundNavigator::Results::Results (juce::ComboBox& comboToSearch, SoundNavigator* owner)
    : combo (&comboToSearch),
      navigator (owner)
{
    setSize (350, 294);

    filter.setComponentID ("sound-query");
    filter.setTextToShowWhenEmpty ("Find a sound by name, category or \"favourite\"", juce::Colour (0xff9caab5));
    filter.setBounds (8, 8, 334, 33);
    filter.onTextChange = [this] { search(); };
    filter.onReturnKey = [this] { load(); };
    filter.onEscapeKey = [this] {
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    };
    arrowKey = [this] (int stepBy) { moveSelection (stepBy); };
    // Looks up arrowKey at each press, so assigning a different function to it redirects the
    // arrows without touching the field.
    filter.onArrow = [this] (int stepBy) {
        if (arrowKey)
            arrowKey (stepBy);
    };
    addAndMakeVisible (filter);

    list.setModel (this);
    list.setRowHeight (30);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setBounds (8, 49, 334, 210);
    addAndMakeVisible (list);

    status.setColour (juce::Label::textColourId, juce::Colour (0xffd0d5d9));
    status.setBounds (9, 263, 334, 25);
    addAndMakeVisible (status);

    // With the field still empty this lists every real item and selects the combo's current one.
    search();
}

void SoundNavigator::Results::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (HandpanLook::field));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

// Every word typed must occur somewhere in an item's text, in any order and ignoring case. For a
// saved item "Dusk" in category "Warm" the text is "saved user Dusk Warm", so "warm sav" finds it.
// No words at all match everything.
void SoundNavigator::Results::search()
{
    juce::StringArray tokens;
    const auto text = filter.getText().trim();
    if (text.isNotEmpty())
        tokens.addTokens (text, " \t", {});

    // The two lists are parallel: row i of one describes row i of the other, so they are cleared
    // and filled together.
    found.clear();
    foundTags.clear();
    int remembered = -1;
    if (combo != nullptr)
    {
        const int selectedId = combo->getSelectedId();
        for (int i = 0; i < combo->getNumItems(); ++i)
        {
            const int id = combo->getItemId (i);
            if (! isRealItem (id))
                continue;
            const auto itemText = combo->getItemText (i);
            const auto tags = navigator != nullptr && navigator->describe ? navigator->describe (id)
                                                                          : std::pair<juce::String, bool> {};
            const auto haystack = (id >= 1000 ? "saved user " : "factory ") + itemText + " " + tags.first
                                  + (tags.second ? " favourite favorite \u2605 *" : "");
            bool matches = true;
            for (auto& token : tokens)
                matches = matches && haystack.containsIgnoreCase (token);
            if (! matches)
                continue;
            // The size before the item is added is the row it is about to get.
            if (id == selectedId)
                remembered = (int) found.size();
            found.emplace_back (id, itemText);
            foundTags.push_back (tags);
        }
    }

    // The list must learn its new row count before a row is selected. If the current sound is not
    // among the results, the first row is taken, so Enter has something to load.
    list.updateContent();
    if (! found.empty())
    {
        const int row = juce::jmax (0, remembered);
        list.selectRow (row);
        list.scrollToEnsureRowIsOnscreen (row);
    }
    else
    {
        list.deselectAllRows();
    }

    status.setText (found.empty() ? juce::String ("No matching sounds")
                                  : juce::String ((int) found.size()) + "   /   Enter to load     Esc to cancel",
                    juce::dontSendNotification);
    repaint();
}

void SoundNavigator::Results::moveSelection (int stepBy)
{
    if (found.empty())
        return;
    // Stops at both ends instead of wrapping as step() does. With no row selected, either arrow
    // leads to row 0.
    const int row = juce::jlimit (0, (int) found.size() - 1, list.getSelectedRow() + stepBy);
    list.selectRow (row);
}

void SoundNavigator::Results::load()
{
    const int row = list.getSelectedRow();
    if (combo == nullptr || row < 0 || row >= (int) found.size())
        return;
    const int id = found[(size_t) row].first;
    // The combo may have been rebuilt since the last search, so an ID that is no longer in it is
    // not loaded.
    bool present = false;
    for (int i = 0; i < combo->getNumItems(); ++i)
        present = present || combo->getItemId (i) == id;
    if (! present)
        return;

    // After the dismissal only the locals id and target are used, so loading does not depend on
    // this component still being there.
    juce::Component::SafePointer<juce::ComboBox> target = combo;
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    if (target != nullptr)
        target->setSelectedId (id, juce::sendNotificationSync);
}

int SoundNavigator::Results::getNumRows() { return (int) found.size(); }

void SoundNavigator::Results::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) found.size())
        return;
    if (selected)
    {
        g.setColour (juce::Colour (HandpanLook::accent).withAlpha (0.22f));
        g.fillRoundedRectangle (0.0f, 1.0f, (float) width, (float) height - 2.0f, 5.0f);
    }
    // A star to mark the sound, its name, and where it comes from with its category.
    const auto& [category, favourite] = foundTags[(size_t) row];
    juce::Path star;
    // The star spans 7.5 to 22.5 pixels across, inside the 28 pixels that listBoxItemClicked()
    // treats as the star.
    star.addStar ({ 15.0f, (float) height * 0.5f }, 5, 3.2f, 7.5f, 0.0f);
    g.setColour (juce::Colour (HandpanLook::accent).withAlpha (favourite ? 1.0f : 0.45f));
    if (favourite)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (1.2f));
    g.setColour (juce::Colour (HandpanLook::text));
    g.setFont (defaultFont (15.0f));
    g.drawText (found[(size_t) row].second, 30, 0, width - 150, height, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (HandpanLook::accent));
    g.setFont (defaultFont (12.0f));
    // The same boundary as in search(): IDs from 1000 up are saved sounds.
    const juce::String origin = found[(size_t) row].first > 999 ? "SAVED" : "FACTORY";
    g.drawText (category.isNotEmpty() ? origin + " / " + category.toUpperCase() : origin, width - 124, 0, 112, height,
                juce::Justification::centredRight, true);
}

void SoundNavigator::Results::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The star marks the sound and keeps the search open; the rest of the row loads it.
    if (e.x < 28 && navigator != nullptr && navigator->toggleFavourite && juce::isPositiveAndBelow (row, (int) found.size()))
    {
        navigator->toggleFavourite (found[(size_t) row].first);
        // The ID is kept because search() refills found and the row may move. If the query was
        // "favourite" and the mark was just removed, the item is no longer listed and the
        // selection made by search() stands.
        const auto keep = found[(size_t) row].first;
        search();
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].first == keep)
                list.selectRow ((int) i);
        return;
    }
    // load() reads the list's selection, so the clicked row must be selected first.
    list.selectRow (row);
    load();
}

// Serves Enter when the list has the focus instead of the text field; the row passed in is not
// needed, as load() uses the selected one.
void SoundNavigator::Results::returnKeyPressed (int) { load(); }
} // namespace handpan
