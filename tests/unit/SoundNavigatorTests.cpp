/*
 * Exercises stepping and searching through the sounds of a combo box without showing a window. The
 * fixture fills the box with factory sounds, user presets and a project item; the navigator steps
 * through it, and Results offers the same items as a filtered list. Both load a sound by changing
 * the selection of the box, which the fixture records in loaded. Tests prepare a selection with
 * dontSendNotification so that it isn't recorded as a load.
 */
#include "MessageLoop.h"
#include "editor/SoundNavigator.h"

#include <gtest/gtest.h>

namespace
{
using handpan::SoundNavigator;

struct SoundNavigatorTest : ::testing::Test
{
    // Comes first so that JUCE is running before the components below are built and until after
    // they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ComboBox combo;
    SoundNavigator navigator { combo };
    std::vector<int> loaded;

    void SetUp() override
    {
        combo.addSectionHeading ("Factory sounds");
        combo.addItem ("Natural bronze", 1);
        combo.addItem ("Close & dry", 2);
        combo.addItem ("Deep BRONZE hall", 3);
        combo.addSeparator();
        combo.addSectionHeading ("My presets");
        combo.addItem ("Bronze evening", 1000);
        combo.addItem ("Night", 1001);
        combo.addSeparator();
        // Sits outside both sections. Neither stepping nor searching may offer it, though it can
        // be the current selection.
        combo.addItem ("Old song (project)", 900000);
        combo.onChange = [this] { loaded.push_back (combo.getSelectedId()); };
        navigator.setBounds (0, 0, 270, 24);
    }

    /** Types into the search field; the field reports its change through the message queue. */
    static void type (SoundNavigator::Results& r, const juce::String& text)
    {
        r.searchField().setText (text, true);
        handpan::testing::drainMessages();
    }

    std::vector<int> ids (SoundNavigator::Results& r)
    {
        std::vector<int> out;
        for (auto& [id, text] : r.results())
            out.push_back (id);
        return out;
    }
};
} // namespace

TEST_F (SoundNavigatorTest, ButtonsAndLayout)
{
    EXPECT_EQ (navigator.backButton().getComponentID(), "sound-back");
    EXPECT_EQ (navigator.findButton().getComponentID(), "sound-find");
    EXPECT_EQ (navigator.nextButton().getComponentID(), "sound-next");
    EXPECT_EQ (navigator.backButton().getBounds(), juce::Rectangle<int> (0, 0, 32, 24));
    EXPECT_EQ (navigator.nextButton().getBounds(), juce::Rectangle<int> (238, 0, 32, 24));
    // The find button takes what two 32-pixel buttons and two 5-pixel gaps leave over: 270 - 64 -
    // 10 = 196, starting at 32 + 5 = 37.
    EXPECT_EQ (navigator.findButton().getBounds(), juce::Rectangle<int> (37, 0, 196, 24));
    navigator.setBounds (0, 0, 70, 24);
    // 70 pixels are 4 too few for the side buttons and gaps, so the width has to stop at zero
    // instead of going negative.
    EXPECT_EQ (navigator.findButton().getWidth(), 0);
}

TEST_F (SoundNavigatorTest, StepsWrapAroundAndSkipTheProjectItem)
{
    struct Case
    {
        int from;
        int direction;
        int expected;
    };
    const Case cases[] = {
        // clang-format off
        { 0, 1, 1 },         // nothing selected: the first real item
        { 0, -1, 1001 },     // nothing selected backwards: the last real item
        { 1001, 1, 1 },      // past the project preset to the first factory sound
        { 1, -1, 1001 },
        { 3, 1, 1000 },      // over the separator and heading
        { 1000, -1, 3 },
        { 900000, 1, 1 },
        // clang-format on
    };
    for (auto& c : cases)
    {
        combo.setSelectedId (c.from, juce::dontSendNotification);
        loaded.clear();
        (c.direction > 0 ? navigator.nextButton() : navigator.backButton()).onClick();
        EXPECT_EQ (combo.getSelectedId(), c.expected) << c.from << " " << c.direction;
        // Exactly one load per click, and it has arrived by the time onClick returns: no messages
        // are drained here.
        EXPECT_EQ (loaded, std::vector<int> { c.expected });
    }

    // With nothing to select, a step must end without searching in circles and leave the selection
    // at 0.
    juce::ComboBox empty;
    empty.addSectionHeading ("Nothing");
    empty.addSeparator();
    SoundNavigator idle (empty);
    idle.step (1);
    idle.step (-1);
    EXPECT_EQ (empty.getSelectedId(), 0);
}

TEST_F (SoundNavigatorTest, SearchFiltersByEveryWordAndCategory)
{
    // Selected before Results is built, since the list picks its starting row from the current
    // selection.
    combo.setSelectedId (1001, juce::dontSendNotification);
    SoundNavigator::Results results (combo);
    EXPECT_EQ (results.getWidth(), 350);
    EXPECT_EQ (ids (results), (std::vector<int> { 1, 2, 3, 1000, 1001 }));
    EXPECT_EQ (results.resultList().getSelectedRow(), 4); // the current preset is preselected
    EXPECT_EQ (results.statusLabel().getText(), "5   /   Enter to load     Esc to cancel");

    struct Case
    {
        const char* query;
        std::vector<int> expected;
    };
    // All words must match, in any order or case, in the name or the section. "user" and "saved"
    // occur in no name and stand for the user's presets. "project" finds nothing, although the
    // item's text contains it.
    const Case cases[] = {
        // clang-format off
        { "user", { 1000, 1001 } },
        { "  factory \tbronze ", { 1, 3 } },
        { "BRONZE", { 1, 3, 1000 } },
        { "saved night", { 1001 } },
        { "project", {} },
        // clang-format on
    };
    for (auto& c : cases)
    {
        type (results, c.query);
        EXPECT_EQ (ids (results), c.expected) << c.query;
    }

    // Relies on "project" being the last query, which leaves the list empty for the Return key
    // below.
    EXPECT_EQ (results.statusLabel().getText(), "No matching sounds");
    results.returnKeyPressed (0);
    EXPECT_TRUE (loaded.empty());
}

TEST_F (SoundNavigatorTest, ArrowsMoveAndReturnLoadsTheChosenResult)
{
    SoundNavigator::Results results (combo);
    type (results, "bronze");
    EXPECT_EQ (results.resultList().getSelectedRow(), 0);
    EXPECT_TRUE (results.searchField().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (results.searchField().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (results.searchField().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (results.resultList().getSelectedRow(), 2); // held at the last row
    EXPECT_TRUE (results.searchField().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (results.resultList().getSelectedRow(), 1);

    // Rows count within the filtered list 1, 3, 1000, so row 1 is sound 3.
    results.returnKeyPressed (1);
    EXPECT_EQ (loaded, std::vector<int> { 3 });

    // The list was rebuilt and the chosen preset is gone: nothing loads.
    results.resultList().selectRow (2);
    combo.changeItemText (combo.indexOfItemId (1000), "Renamed");
    // clear() empties the whole box, after which getItemId returns 0 for the remaining indexes.
    // The results still show row 2 as preset 1000, so Return has to look the id up in the box
    // again.
    for (int i = combo.getNumItems(); --i >= 0;)
        if (combo.getItemId (i) == 1000)
            combo.clear (juce::dontSendNotification);
    loaded.clear();
    results.returnKeyPressed (2);
    EXPECT_TRUE (loaded.empty());
}

TEST_F (SoundNavigatorTest, ResultsPicture)
{
    combo.setSelectedId (1000, juce::dontSendNotification);
    SoundNavigator::Results results (combo);
    const auto image = results.createComponentSnapshot (results.getLocalBounds());
    // A point halfway across the 350-pixel width must be fully opaque, so the list paints its own
    // background.
    EXPECT_EQ (image.getPixelAt (175, 280).getAlpha(), 255);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("SoundNavigatorResults.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
