/*
 * Shows and edits the processor's groove slots: a step grid, name and metre fields, a generator,
 * player controls and MIDI export. An edit never changes the shown groove in place. The grid and
 * the fields alter a copy and pass it to commit, which gives it to the processor under a step name
 * and then reads everything back through refresh. A timer compares the processor with what is
 * shown, so changes made elsewhere appear too. The play button posts key events rather than
 * calling the player.
 */
#include "editor/GroovePanel.h"

#include "editor/HandpanLook.h"
#include "core/NoteNames.h"
#include "performance/GrooveGenerator.h"
#include "performance/GrooveLibrary.h"
#include "performance/GrooveMidi.h"
#include "processor/HandpanProcessor.h"
#include "processor/UiEvent.h"

namespace handpan
{
namespace
{
// The menu ids are 40 plus the index for chances and 50 plus the index for flams, so more than ten
// chances would run into the flam ids. The values are stored in a std::uint8_t and must stay below
// 256.
constexpr int chances[] = { 100, 85, 70, 50, 25 };
constexpr int flams[] = { 0, 15, 20, 25, 30, 40 };
// Indexed by the integer value of GrooveStroke, as is strokeLetters, so both must keep the order
// of that enum.
const char* const strokeNames[] = { "Tone", "Slap", "Mute", "Harmonic", "Ghost" };
const char* const strokeLetters[] = { "T", "S", "M", "H", "g" };

// Rows and strike targets share one numbering: 0 is the Ding, the other fields follow, and Gu and
// Knock have values of their own.
juce::String rowName (int row)
{
    if (row == 0)
        return "Ding";
    if (row == grooveGu)
        return "Gu";
    if (row == grooveKnock)
        return "Knock";
    return "Field " + juce::String (row);
}

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (HandpanLook::uiFont (13.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::text));
    label.setJustificationType (juce::Justification::centred);
}
} // namespace

//==================================================================================================
void GrooveStepGrid::setGroove (const Groove& g)
{
    // An equal groove costs no repaint. Setting the groove does not call onEdit either, so showing
    // the processor's state can never turn into a new edit.
    if (g == current)
        return;
    current = g;
    repaint();
}

// -1 stands for no step playing, since no column matches it. The timer calls this on most ticks,
// so an unchanged step must not repaint.
void GrooveStepGrid::setPlayingStep (int step)
{
    if (step == playing)
        return;
    playing = step;
    repaint();
}

// Each edge is rounded from its exact position instead of adding up rounded widths, so
// neighbouring cells share an edge without gaps or drift. At 10.4 pixels per step, step 1 runs
// from 10 to 21 and step 2 from 21 to 31. The top 18 pixels hold the step numbers, and the minimum
// of one step avoids a division by zero.
juce::Rectangle<int> GrooveStepGrid::cellBounds (int step, int row) const
{
    const int count = std::max (1, current.stepCount());
    const float width = (float) (getWidth() - labelWidth) / (float) count;
    const float height = (float) (getHeight() - 18) / (float) rowCount;
    const int x0 = labelWidth + juce::roundToInt (width * (float) step);
    const int x1 = labelWidth + juce::roundToInt (width * (float) (step + 1));
    const int y0 = 18 + juce::roundToInt (height * (float) row);
    const int y1 = 18 + juce::roundToInt (height * (float) (row + 1));
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Searches with cellBounds itself, so a hit always agrees with the cell as drawn. The row names
// and the step numbers lie outside every cell and give -1, -1.
std::pair<int, int> GrooveStepGrid::cellAt (juce::Point<int> p) const
{
    for (int step = 0; step < current.stepCount(); ++step)
        for (int row = 0; row < rowCount; ++row)
            if (cellBounds (step, row).contains (p))
                return { step, row };
    return { -1, -1 };
}

// A step holds at most one strike. Clicking its own row switches it off, another row moves it
// there with its stroke, accent and other settings, and an empty step gets a new one.
void GrooveStepGrid::clickCell (int step, int row)
{
    if (! juce::isPositiveAndBelow (step, current.stepCount()) || ! juce::isPositiveAndBelow (row, rowCount))
        return;
    // Only the copy changes. The grid shows the edit once the owner of onEdit hands the new groove
    // back through setGroove.
    auto edited = current;
    auto& s = edited.steps[(size_t) step];
    if (s.on && s.target == row)
        s.on = false;
    else
    {
        if (! s.on)
        {
            // A step that was switched off still carries its old settings, so a new strike starts
            // from the defaults. The hands alternate: right on steps 0, 2, 4, left on 1, 3, 5.
            s = {};
            s.hand = (step % 2) == 0 ? GrooveHand::right : GrooveHand::left;
        }
        s.on = true;
        s.target = (std::uint8_t) row;
    }
    if (onEdit)
        onEdit (edited, s.on ? "Set groove step" : "Clear groove step");
}

// Builds the menu for a step that strikes; a step that is off or out of range gives an empty one.
// Each submenu has its own range of ids, which applyMenuItem turns back into values, so the two
// methods must be changed together.
juce::PopupMenu GrooveStepGrid::menuFor (int step) const
{
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (step, current.stepCount()) || ! current.steps[(size_t) step].on)
        return menu;
    const auto& s = current.steps[(size_t) step];
    // Gu and Knock have no choice of stroke, so their stroke submenu is disabled and ticks
    // nothing.
    const bool field = s.target < grooveGu;

    juce::PopupMenu strokes, accents, hands, chance, flam, roll;
    for (int i = 0; i < 5; ++i)
        strokes.addItem (10 + i, strokeNames[i], field, field && (int) s.stroke == i);
    const char* accentNames[] = { "Soft", "Normal", "Accent" };
    for (int i = 0; i < 3; ++i)
        accents.addItem (20 + i, accentNames[i], true, (int) s.accent == i);
    hands.addItem (30, "Right hand", true, s.hand == GrooveHand::right);
    hands.addItem (31, "Left hand", true, s.hand == GrooveHand::left);
    // A chance that is not in the table ticks no entry and stays as it is until one is picked. The
    // same holds for the flams below.
    for (int i = 0; i < (int) std::size (chances); ++i)
        chance.addItem (40 + i, juce::String (chances[i]) + " %", true, s.probability == chances[i]);
    for (int i = 0; i < (int) std::size (flams); ++i)
        flam.addItem (50 + i, i == 0 ? juce::String ("No flam") : juce::String (flams[i]) + " ms before", true,
                      s.flamMs == flams[i]);
    // The id is 60 plus the number of strikes, so the rolls use 61 to 64 and 60 itself stays
    // unused.
    for (int n = 1; n <= 4; ++n)
        roll.addItem (60 + n, n == 1 ? juce::String ("No roll") : juce::String (n) + " strikes", true, s.roll == n);

    menu.addSectionHeader (rowName (s.target) + ", step " + juce::String (step + 1));
    menu.addSubMenu ("Stroke", strokes, field);
    menu.addSubMenu ("Accent", accents);
    menu.addSubMenu ("Hand", hands);
    menu.addSubMenu ("Chance", chance);
    menu.addSubMenu ("Flam", flam);
    menu.addSubMenu ("Roll", roll);
    menu.addSeparator();
    menu.addItem (99, "Clear step");
    return menu;
}

void GrooveStepGrid::applyMenuItem (int step, int id)
{
    // The menu answers later, when the groove may have changed, so the step is checked again. An
    // id of 0 means the menu was dismissed.
    if (! juce::isPositiveAndBelow (step, current.stepCount()) || ! current.steps[(size_t) step].on || id <= 0)
        return;
    auto edited = current;
    auto& s = edited.steps[(size_t) step];
    juce::String name = "Edit groove step";
    // Turns the ids of menuFor back into values: 43 is chances[3], a 50 % chance, and 52 is
    // flams[2], 20 ms. An unknown id leaves without an edit.
    if (id >= 10 && id < 15)
        s.stroke = (GrooveStroke) (id - 10), name = "Groove stroke";
    else if (id >= 20 && id < 23)
        s.accent = (GrooveAccent) (id - 20), name = "Groove accent";
    else if (id == 30 || id == 31)
        s.hand = id == 31 ? GrooveHand::left : GrooveHand::right, name = "Groove hand";
    else if (id >= 40 && id < 40 + (int) std::size (chances))
        s.probability = (std::uint8_t) chances[id - 40], name = "Groove chance";
    else if (id >= 50 && id < 50 + (int) std::size (flams))
        s.flamMs = (std::uint8_t) flams[id - 50], name = "Groove flam";
    else if (id >= 61 && id <= 64)
        s.roll = (std::uint8_t) (id - 60), name = "Groove roll";
    else if (id == 99)
        s.on = false, name = "Clear groove step";
    else
        return;
    if (onEdit)
        onEdit (edited, name);
}

void GrooveStepGrid::mouseDown (const juce::MouseEvent& e)
{
    const auto [step, row] = cellAt (e.getPosition());
    if (step < 0)
        return;
    if (e.mods.isPopupMenu())
    {
        // The menu belongs to the step and not to the cell: a right-click in any row of the column
        // opens it, provided the step has a strike.
        if (! current.steps[(size_t) step].on)
            return;
        // The menu is asynchronous and may outlive the grid; the safe pointer turns null when the
        // grid is deleted.
        juce::Component::SafePointer<GrooveStepGrid> safe (this);
        // Writing `step = step` makes an ordinary copy, because a lambda cannot capture a
        // structured binding by name before C++20.
        menuFor (step).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                          localAreaToGlobal (cellBounds (step, row))),
                                      [safe, step = step] (int id) {
                                          if (safe != nullptr)
                                              safe->applyMenuItem (step, id);
                                      });
        return;
    }
    clickCell (step, row);
}

void GrooveStepGrid::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (HandpanLook::field));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setFont (HandpanLook::uiFont (*this, 13.0f));
    for (int row = 0; row < rowCount; ++row)
    {
        const auto r = cellBounds (0, row);
        g.setColour (juce::Colour (HandpanLook::muted));
        g.drawText (rowName (row), juce::Rectangle<int> (6, r.getY(), labelWidth - 10, r.getHeight()),
                    juce::Justification::centredLeft, false);
    }

    const int count = current.stepCount();
    for (int step = 0; step < count; ++step)
    {
        // Position within the bar, on which the metric weight and the bar lines depend. The
        // minimum of 1 keeps the modulo valid.
        const int inBar = step % std::max (1, (int) current.stepsPerBar);
        const float weight = metricWeight (current, inBar);
        // Spans all rows from the first cell's top to the last one's bottom, so the column matches
        // the cells exactly.
        const auto column = cellBounds (step, 0).withBottom (cellBounds (step, rowCount - 1).getBottom());
        // The beats of the metre stand out; the step playing glows.
        g.setColour (juce::Colour (HandpanLook::card).brighter (weight >= 0.75f ? 0.25f : 0.05f));
        g.fillRect (column.reduced (1, 0));
        if (step == playing)
        {
            g.setColour (juce::Colour (HandpanLook::accent).withAlpha (0.22f));
            g.fillRect (column);
        }
        g.setColour (juce::Colour (HandpanLook::text).withAlpha (weight >= 0.75f ? 0.9f : 0.45f));
        g.drawText (juce::String (step + 1), column.withY (0).withHeight (18), juce::Justification::centred, false);
        // A line marks the start of each bar but the first, which begins at the grid's edge.
        if (inBar == 0 && step > 0)
        {
            g.setColour (juce::Colour (HandpanLook::accent).withAlpha (0.7f));
            g.fillRect (column.getX() - 1, column.getY(), 2, column.getHeight());
        }

        const auto& s = current.steps[(size_t) step];
        if (! s.on)
            continue;
        const auto cell = cellBounds (step, s.target).reduced (2).toFloat();
        const float strength = s.accent == GrooveAccent::accent ? 1.0f : (s.accent == GrooveAccent::normal ? 0.7f : 0.45f);
        // The ghost stroke matters only on a field. On Gu or Knock a stored stroke is ignored and
        // the accent sets the strength.
        const bool ghost = s.stroke == GrooveStroke::ghost && s.target < grooveGu;
        auto colour = juce::Colour (HandpanLook::accent).withAlpha (ghost ? 0.35f : strength);
        g.setColour (colour);
        g.fillRoundedRectangle (cell, 3.0f);
        if (s.probability < 100)
        {
            // The chance as the share of the cell left open.
            g.setColour (juce::Colour (HandpanLook::field).withAlpha (0.75f));
            // Covers the lower part: a cell 40 pixels high with a chance of 70 % leaves the top 28
            // clear and veils the remaining 12.
            g.fillRect (cell.withTrimmedTop (cell.getHeight() * (float) s.probability / 100.0f));
        }
        g.setColour (juce::Colour (HandpanLook::background));
        const juce::String letter = s.target == grooveGu ? "G"
                                                         : (s.target == grooveKnock ? "K" : strokeLetters[(size_t) s.stroke]);
        // A roll adds its count to the letter, so a slap struck three times reads "S3"; a single
        // strike shows the letter alone.
        g.drawText (letter + (s.roll > 1 ? juce::String (s.roll) : juce::String()), cell.toNearestInt(),
                    juce::Justification::centred, false);
        if (s.flamMs > 0)
        {
            g.setColour (juce::Colour (HandpanLook::text));
            g.fillEllipse (cell.getX() + 1.0f, cell.getY() + 1.0f, 5.0f, 5.0f);
        }
        // A short bar at the lower left marks the left hand; strikes of the right hand carry no
        // mark.
        if (s.hand == GrooveHand::left)
        {
            g.setColour (juce::Colour (HandpanLook::background).withAlpha (0.8f));
            g.fillRect (cell.getX(), cell.getBottom() - 3.0f, cell.getWidth() * 0.5f, 3.0f);
        }
    }
}

//==================================================================================================
void GrooveDragHandle::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (HandpanLook::field));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (HandpanLook::accent));
    g.drawRoundedRectangle (bounds, 6.0f, 1.5f);
    // Six grip dots and the words.
    for (int i = 0; i < 6; ++i)
        g.fillEllipse (bounds.getX() + 10.0f + (float) (i % 2) * 7.0f, bounds.getCentreY() - 9.0f + (float) (i / 2) * 7.0f, 4.0f,
                       4.0f);
    g.setFont (HandpanLook::uiFont (*this, 13.0f, juce::Font::bold));
    g.drawText ("Drag MIDI", bounds.withTrimmedLeft (26.0f).toNearestInt(), juce::Justification::centred, false);
}

void GrooveDragHandle::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep arriving while the mouse moves, so the flag keeps a second drag from
    // starting during the first. The 4 pixels keep a slightly shaky click from writing a file.
    if (dragging || e.getDistanceFromDragStart() < 4 || makeFile == nullptr)
        return;
    const auto file = makeFile();
    // makeFile returns an empty File when nothing could be written, and then no drag starts.
    if (file == juce::File())
        return;
    // Set before the call, because the callback that ends the drag clears it. The `false` passed
    // below tells the target that it may not move the file away.
    dragging = true;
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this,
                                                                [this] { dragging = false; });
}

//==================================================================================================
GroovePanel::GroovePanel (HandpanProcessor& processor) : instrument (processor)
{
    setComponentID ("grooves");
    setSize (1132, 750);

    buildSlots();
    buildGrooveFields();
    buildGenerator();
    buildPlayerControls();
    buildExport();

    // Needs all controls to exist, since it fills every one of them from the processor; the timer
    // starts only after that.
    refresh();
    startTimerHz (15);
}

void GroovePanel::buildSlots()
{
    for (int i = 0; i < grooveSlots; ++i)
    {
        auto& b = slotButtons[(size_t) i];
        // A click must not flip the highlight by itself: refresh sets the toggle state from
        // `slot`, so exactly one button is lit.
        b.setClickingTogglesState (false);
        b.setComponentID ("groove-slot-" + juce::String (i + 1));
        b.onClick = [this, i] { selectSlot (i); };
        addAndMakeVisible (b);
        b.setBounds (18 + i * 92, 44, 86, 28);
        auto& label = slotNames[(size_t) i];
        label.setFont (HandpanLook::uiFont (13.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::muted));
        label.setJustificationType (juce::Justification::centred);
        label.setMinimumHorizontalScale (0.7f);
        // The label lets the mouse through instead of catching clicks meant for what lies beneath
        // it.
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
        label.setBounds (16 + i * 92, 73, 90, 20);
    }
    closeButton.setComponentID ("grooves-close");
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
    closeButton.setBounds (1132 - 94, 8, 76, 28);
}

void GroovePanel::buildGrooveFields()
{
    // The groove's name, metre and the factory list.
    nameField.setComponentID ("groove-name");
    nameField.setFont (HandpanLook::uiFont (14.0f));
    nameField.setInputRestrictions (Groove::nameLength - 1, {});
    // Return and loss of focus share one handler. After Return has renamed the groove, the later
    // loss of focus finds the same name and commits nothing, so one rename makes one step.
    nameField.onReturnKey = nameField.onFocusLost = [this] {
        auto g = shown;
        // A typed '|' becomes '/', so this field never puts that character into a name.
        const auto text = nameField.getText().trim().replaceCharacter ('|', '/');
        if (text.toStdString() == g.nameText())
            return;
        g.setName (text.toStdString());
        commit (g, "Rename groove");
    };
    addAndMakeVisible (nameField);
    nameField.setBounds (18, 100, 230, 30);

    // The item ids are the numbers of bars themselves, and those of the steps box the steps per
    // bar, so resize takes the selected ids as they are.
    for (int b = 1; b <= Groove::maxBars; ++b)
        barsBox.addItem (juce::String (b) + (b == 1 ? " bar" : " bars"), b);
    for (int s = Groove::minStepsPerBar; s <= Groove::maxStepsPerBar; ++s)
        stepsBox.addItem (juce::String (s) + " steps", s);
    // These ids are the GrooveGrid value plus one, since 0 means no selection in a ComboBox. The
    // handler below subtracts the one again and refresh adds it.
    gridBox.addItem ("1/8", 1);
    gridBox.addItem ("1/16", 2);
    gridBox.addItem ("1/8 triplet", 3);
    // Any of the three boxes applies all three values to a copy of the shown groove. If nothing
    // differs there is no commit, so picking the current entry again leaves no step behind.
    barsBox.onChange = stepsBox.onChange = gridBox.onChange = [this] {
        auto g = shown;
        g.resize (barsBox.getSelectedId(), stepsBox.getSelectedId());
        g.grid = (GrooveGrid) juce::jlimit (0, 2, gridBox.getSelectedId() - 1);
        if (g != shown)
            commit (g, "Groove metre");
    };
    factoryBox.setTextWhenNothingSelected ("Factory grooves...");
    for (int i = 0; i < factoryGrooveCount(); ++i)
    {
        // The entry shows the number, the name and the steps per bar with their grid: the third
        // groove with 16 sixteenth steps ends in "(16/16)", one of 12 triplet steps in "(12
        // triplets)".
        const auto g = factoryGroove (i);
        factoryBox.addItem (juce::String (i + 1) + "  " + juce::String (g.nameText()) + "  (" + juce::String (g.stepsPerBar)
                                + (g.grid == GrooveGrid::sixteenth ? "/16" : (g.grid == GrooveGrid::eighth ? "/8" : " triplets"))
                                + ")",
                            i + 1);
    }
    factoryBox.onChange = [this] {
        if (const int id = factoryBox.getSelectedId(); id > 0)
        {
            commit (factoryGroove (id - 1), "Load factory groove");
            // The box works as a menu, not as a state: back at 0 it shows its prompt again and the
            // same groove can be picked twice in a row. Without a notification the handler does
            // not run again.
            factoryBox.setSelectedId (0, juce::dontSendNotification);
        }
    };
    // Resets the steps only; the name and the metre stay.
    clearButton.onClick = [this] {
        auto g = shown;
        for (auto& s : g.steps)
            s = {};
        commit (g, "Clear groove");
    };
    // Runs from 262 by 130 for each box and ends at 652. The factory box starts there, and the
    // play button ends at 652 + 400 + 62 = 1114, level with the right edge of the step grid.
    int x = 262;
    for (auto* c : std::initializer_list<juce::Component*> { &barsBox, &stepsBox, &gridBox })
    {
        addAndMakeVisible (c);
        c->setBounds (x, 100, 120, 30);
        x += 130;
    }
    addAndMakeVisible (factoryBox);
    factoryBox.setComponentID ("factory-grooves");
    factoryBox.setBounds (x, 100, 300, 30);
    addAndMakeVisible (clearButton);
    clearButton.setBounds (x + 310, 100, 80, 30);
    playButton.setComponentID ("groove-play");
    playButton.setTooltip ("Start or stop this groove as its key does.");
    // Reports both the press and the release, as a key would, and pressKey turns them into a note
    // on and a note off.
    playButton.onPress = [this] (bool down) { pressKey (down); };
    addAndMakeVisible (playButton);
    playButton.setBounds (x + 400, 100, 62, 30);

    stepGrid.setComponentID ("groove-grid");
    stepGrid.onEdit = [this] (const Groove& g, const juce::String& name) { commit (g, name); };
    addAndMakeVisible (stepGrid);
    stepGrid.setBounds (18, 142, 1096, 390);
}

// These dials are plain sliders without a parameter behind them. Their values live in the panel
// alone, start from the defaults here, and take effect only when generate or vary reads them.
void GroovePanel::buildGenerator()
{
    // Generate and Vary.
    addDial (density, captions[0], "Density", 18, 548).setRange (0.0, 100.0, 1.0);
    density.setValue (50.0, juce::dontSendNotification);
    addDial (complexity, captions[1], "Complexity", 110, 548).setRange (0.0, 100.0, 1.0);
    complexity.setValue (30.0, juce::dontSendNotification);
    addDial (strokeMix, captions[2], "Stroke mix", 202, 548).setRange (0.0, 100.0, 1.0);
    strokeMix.setValue (30.0, juce::dontSendNotification);
    for (auto* dial : { &density, &complexity, &strokeMix })
        dial->textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; };
    density.setTooltip ("Sparse ... busy: how many steps strike.");
    complexity.setTooltip ("Straight ... syncopated: strikes off the beat, chances, flams and rolls.");
    strokeMix.setTooltip ("Tones only ... slaps, ghosts, mutes, Gu and knocks.");
    styleCaption (captions[3], "Seed");
    addAndMakeVisible (captions[3]);
    captions[3].setBounds (296, 548, 110, 18);
    seed.setSliderStyle (juce::Slider::IncDecButtons);
    seed.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 28);
    seed.setRange (1.0, 9999.0, 1.0);
    seed.setValue (1.0, juce::dontSendNotification);
    seed.setComponentID ("groove-seed");
    addAndMakeVisible (seed);
    seed.setBounds (296, 568, 110, 30);
    generateButton.setComponentID ("groove-generate");
    generateButton.setTooltip ("Write a new groove in this metre from the seed and the three dials.");
    generateButton.onClick = [this] { generate(); };
    varyButton.setComponentID ("groove-vary");
    varyButton.setTooltip ("Change a few steps and keep the groove's feel.");
    varyButton.onClick = [this] { vary(); };
    addAndMakeVisible (generateButton);
    addAndMakeVisible (varyButton);
    generateButton.setBounds (296, 606, 110, 30);
    varyButton.setBounds (296, 642, 110, 30);
}

void GroovePanel::buildPlayerControls()
{
    // The player's parameters.
    auto& tree = instrument.parameterTree();
    // A parameter that is not found leaves the dial visible but unattached, instead of failing on
    // a null pointer.
    const auto attachDial = [&] (MenuSlider& dial, juce::Label& caption, const char* id, const juce::String& text, int dx) {
        addDial (dial, caption, text, dx, 548);
        if (auto* parameter = tree.getParameter (id))
        {
            sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*parameter, dial, tree.undoManager));
            dial.menuParameter = parameter;
            // Parameters keep their default normalised to 0..1 while the slider works in real
            // units. On a linear range of 0 to 100, a default of 0.5 becomes 50.
            dial.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        }
        // Comes after the attachment, which installs a text function of its own and would replace
        // this one.
        dial.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; };
    };
    attachDial (levelDial, parameterCaptions[0], "grooveLevel", "Groove level", 450);
    attachDial (swingDial, parameterCaptions[1], "grooveSwing", "Groove swing", 542);
    if (auto* parameter = tree.getParameter ("grooveTrigger"))
    {
        // Filled from the parameter's own texts, in their order, before the attachment is made,
        // because the attachment matches values to entries by position.
        triggerBox.addItemList (parameter->getAllValueStrings(), 1);
        triggerAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, triggerBox, tree.undoManager);
        triggerBox.menuParameter = parameter;
    }
    if (auto* parameter = tree.getParameter ("groovesOn"))
    {
        keysAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, keysToggle, tree.undoManager);
        keysToggle.menuParameter = parameter;
    }
    styleCaption (captions[4], "Groove trigger");
    addAndMakeVisible (captions[4]);
    captions[4].setBounds (640, 548, 130, 18);
    addAndMakeVisible (triggerBox);
    triggerBox.setComponentID ("grooveTrigger");
    triggerBox.setBounds (640, 570, 130, 30);
    addAndMakeVisible (keysToggle);
    keysToggle.setComponentID ("groovesOn");
    keysToggle.setBounds (640, 610, 150, 28);
    keysLabel.setFont (HandpanLook::uiFont (13.0f));
    keysLabel.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::muted));
    addAndMakeVisible (keysLabel);
    keysLabel.setBounds (640, 642, 200, 40);
}

void GroovePanel::buildExport()
{
    // The groove as a MIDI file.
    styleCaption (captions[5], "To the song");
    addAndMakeVisible (captions[5]);
    captions[5].setBounds (900, 548, 200, 18);
    dragHandle.setComponentID ("groove-drag");
    dragHandle.setTooltip ("Drag the groove onto a track of the host as a MIDI clip.");
    // The file is written when a drag begins, so it holds the groove as it is shown at that
    // moment.
    dragHandle.makeFile = [this] { return writeDragFile(); };
    addAndMakeVisible (dragHandle);
    dragHandle.setBounds (900, 570, 200, 56);
    exportButton.setComponentID ("groove-export");
    exportButton.onClick = [this] { exportMidi(); };
    addAndMakeVisible (exportButton);
    exportButton.setBounds (900, 636, 200, 30);

}

// Stops the timer before anything is taken apart, then drops the attachments by hand, so that they
// are gone before their controls whatever the order of the members.
GroovePanel::~GroovePanel()
{
    stopTimer();
    sliderAttachments.clear();
    triggerAttachment.reset();
    keysAttachment.reset();
}

// Sets up a captioned rotary dial, the slider 18 pixels below the caption's top, and returns the
// slider so that the caller can set its range in the same statement.
juce::Slider& GroovePanel::addDial (juce::Slider& slider, juce::Label& caption, const juce::String& text, int x, int y)
{
    styleCaption (caption, text);
    addAndMakeVisible (caption);
    caption.setBounds (x, y, 86, 18);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 20);
    slider.setName (text);
    addAndMakeVisible (slider);
    slider.setBounds (x, y + 18, 86, 104);
    return slider;
}

void GroovePanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (HandpanLook::card));
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (juce::Colour (HandpanLook::outline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);
    g.setColour (juce::Colour (HandpanLook::accent));
    g.setFont (HandpanLook::uiFont (*this, 13.0f, juce::Font::bold));
    g.drawText ("05   GROOVES", juce::Rectangle<int> (18, 12, 205, 23), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (HandpanLook::muted));
    g.setFont (HandpanLook::uiFont (*this, 13.0f));
    g.drawText ("Click a cell to set a strike, right-click it for stroke, accent, hand, chance, flam and roll",
                juce::Rectangle<int> (230, 12, 780, 23), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (HandpanLook::outline));
    // Two thin dividers in the lower strip: the generator lies left of 430, the player's controls
    // between them and the export right of 880.
    g.fillRect (430, 554, 1, 120);
    g.fillRect (880, 554, 1, 120);
}

void GroovePanel::lookAndFeelChanged()
{
    // setFont reaches only text entered later, so the text already in the field gets the font
    // separately.
    nameField.setFont (HandpanLook::uiFont (*this, 14.0f));
    nameField.applyFontToAllText (nameField.getFont());
}

// Only changes which slot is looked at. refresh then loads its groove into `shown`, on which later
// edits build; playback is not touched.
void GroovePanel::selectSlot (int newSlot)
{
    slot = juce::jlimit (0, grooveSlots - 1, newSlot);
    shownPlaying = -2;
    refresh();
}

// Brings every control in line with the processor. The fields and boxes are set without
// notifications, since their handlers would otherwise answer with a commit, and a commit calls
// refresh again.
void GroovePanel::refresh()
{
    // Read once for the whole pass, so the slot names and the shown groove come from the same
    // state.
    const auto set = instrument.grooves();
    const int firstKey = juce::roundToInt (instrument.parameterValue ("grooveKey"));
    const int playing = instrument.playingGroove();
    for (int i = 0; i < grooveSlots; ++i)
    {
        auto& b = slotButtons[(size_t) i];
        const auto name = juce::String (set[(size_t) i].nameText());
        // Slots sit on consecutive keys from `grooveKey` up: with a first key of 48, the third
        // slot (i = 2) is labelled with note 50.
        b.setButtonText (noteName (firstKey + i, NoteSpelling::sharpsButBFlat) + (playing == i ? "  playing" : ""));
        slotNames[(size_t) i].setText (name.isNotEmpty() ? name : juce::String ("(empty)"), juce::dontSendNotification);
        slotNames[(size_t) i].setColour (juce::Label::textColourId,
                                         juce::Colour (i == slot ? HandpanLook::accent : HandpanLook::muted));
        b.setToggleState (i == slot, juce::dontSendNotification);
        b.setColour (juce::TextButton::buttonColourId,
                     playing == i ? juce::Colour (HandpanLook::accent).withAlpha (0.35f) : juce::Colour (HandpanLook::field));
    }
    shownPlaying = playing;
    playButton.setButtonText (playing == slot ? "Stop" : "Play");

    shown = set[(size_t) slot];
    stepGrid.setGroove (shown);
    // The playhead appears only when the playing slot is the one on view; otherwise -1 removes it.
    stepGrid.setPlayingStep (playing == slot ? instrument.playingGrooveStep() : -1);
    // Leaves the name alone while it is being typed, so a refresh from the timer cannot wipe out
    // the unfinished text.
    if (! nameField.hasKeyboardFocus (true))
        nameField.setText (shown.nameText(), juce::dontSendNotification);
    barsBox.setSelectedId (shown.bars, juce::dontSendNotification);
    stepsBox.setSelectedId (shown.stepsPerBar, juce::dontSendNotification);
    gridBox.setSelectedId ((int) shown.grid + 1, juce::dontSendNotification);
    keysLabel.setText ("Keys " + noteName (firstKey, NoteSpelling::sharpsButBFlat) + " - "
                           + noteName (firstKey + grooveSlots - 1, NoteSpelling::sharpsButBFlat) + "\nstart and stop the slots",
                       juce::dontSendNotification);
}

// A full refresh runs only when another slot starts, playback stops or the stored groove differs
// from the shown one, as after a change made outside the panel. Otherwise only the playhead moves.
void GroovePanel::timerCallback()
{
    const int playing = instrument.playingGroove();
    if (playing != shownPlaying || instrument.groove (slot) != shown)
        refresh();
    else
        stepGrid.setPlayingStep (playing == slot ? instrument.playingGrooveStep() : -1);
}

// The one way an edit leaves this panel. Refreshing at once, instead of at the next tick, makes
// `shown` the stored groove again, so an edit that follows directly does not build on an outdated
// copy.
void GroovePanel::commit (const Groove& groove, const juce::String& stepName)
{
    instrument.setGroove (slot, groove, stepName);
    refresh();
}

void GroovePanel::pressKey (bool down)
{
    UiEvent event;
    event.kind = down ? UiEventKind::keyboardNoteOn : UiEventKind::keyboardNoteOff;
    // The same sum that labels the slot buttons: a `grooveKey` of 48 and slot 2 give note 50, the
    // key of the slot on view.
    event.note = juce::roundToInt (instrument.parameterValue ("grooveKey")) + slot;
    event.velocity = 0.8f;
    instrument.postUiEvent (event);
}

void GroovePanel::generate()
{
    GrooveRecipe recipe;
    recipe.seed = (std::uint32_t) juce::roundToInt (seed.getValue());
    // Bars, steps and grid come from the shown groove, so the result keeps its metre; the dials
    // supply the rest, scaled from 0..100 to 0..1.
    recipe.bars = shown.bars;
    recipe.stepsPerBar = shown.stepsPerBar;
    recipe.grid = shown.grid;
    recipe.density = (float) density.getValue() / 100.0f;
    recipe.complexity = (float) complexity.getValue() / 100.0f;
    recipe.strokeMix = (float) strokeMix.getValue() / 100.0f;
    commit (generateGroove (recipe, instrument.currentTuningNotes()), "Generate groove");
    seed.setValue (seed.getValue() + 1.0, juce::dontSendNotification); // the next press, the next groove
}

// Starts from the shown groove, which commit then replaces, so repeated presses move on from the
// latest variation and not from the first groove. Each press reads the seed before raising it:
// with 7 in the box it varies with 7 and leaves 8. At 9999 the slider's range holds the seed
// there.
void GroovePanel::vary()
{
    auto varied = varyGroove (shown, (std::uint32_t) juce::roundToInt (seed.getValue()));
    seed.setValue (seed.getValue() + 1.0, juce::dontSendNotification);
    commit (varied, "Vary groove");
}

// Writes the shown groove into a folder of its own in the temporary directory, under the groove's
// name without characters a file name may not hold, or as "Groove" when it has none. An empty File
// reports failure, and the drag handle then starts no drag.
juce::File GroovePanel::writeDragFile() const
{
    auto name = juce::File::createLegalFileName (shown.nameText().empty() ? "Groove" : juce::String (shown.nameText()));
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("Tavik Handpan grooves")
                          .getChildFile (name + ".mid");
    if (! file.getParentDirectory().createDirectory().wasOk() || ! writeGrooveMidi (shown, instrument.grooveKeys(), file))
        return {};
    return file;
}

void GroovePanel::exportMidi()
{
    const auto name = juce::File::createLegalFileName (shown.nameText().empty() ? "Groove" : juce::String (shown.nameText()));
    // Kept in a member because launchAsync returns at once; a local chooser would be destroyed,
    // and its dialog with it, before the user could answer.
    chooser = std::make_unique<juce::FileChooser> (
        "Export the groove as a MIDI file",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (name + ".mid"), "*.mid");
    juce::Component::SafePointer<GroovePanel> safe (this);
    // The groove and its keys are copied now, so the file holds what was shown when the button was
    // clicked, even if the slot is edited while the dialog is open.
    const auto groove = shown;
    const auto keys = instrument.grooveKeys();
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe, groove, keys] (const juce::FileChooser& c) {
                              const auto file = c.getResult();
                              // An empty File means the dialog was cancelled. Nothing is written
                              // either when the panel has gone in the meantime.
                              if (file == juce::File() || safe == nullptr)
                                  return;
                              // Puts the .mid extension in place whatever was typed: "song" and
                              // "song.txt" both become "song.mid".
                              if (! writeGrooveMidi (groove, keys, file.withFileExtension ("mid")))
                                  juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                          "Groove was not exported",
                                                                          "The MIDI file could not be written.");
                          });
}
} // namespace handpan
