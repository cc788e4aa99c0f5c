// The editor's header and the performance card's pages, built once by the constructor in this
// order (which is also the order of the window's controls for the keyboard).

#include "editor/HandpanEditor.h"

#include "parameters/FactorySounds.h"
#include "parameters/ParameterTable.h"
#include "processor/HandpanProcessor.h"

namespace handpan
{
namespace
{
// Ids count from 1 because a JUCE combo box keeps id 0 for "nothing selected"; the item at index i
// has id i + 1.
void addItems (juce::ComboBox& box, const juce::StringArray& items) { box.addItemList (items, 1); }
} // namespace

// Ties the box to the parameter through a JUCE attachment held in comboAttachments. The attachment
// turns the normalised value into a position among the box's items, for the first time on
// construction, so the box must be filled before this call: with three items the value 0.5 becomes
// 0.5 * 2 = 1, the second item. An id the tree doesn't know leaves the box unattached.
void HandpanEditor::attachCombo (MenuCombo& box, const char* id)
{
    auto& tree = instrument.parameterTree();
    if (auto* parameter = tree.getParameter (id))
    {
        comboAttachments.push_back (std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box, tree.undoManager));
        box.menuParameter = parameter;
    }
}

// The switch's counterpart of attachCombo. A value of 0.5 or more shows as on and a click writes 1
// or 0. The attachment sets the switch with notification, so an onClick handler also runs when the
// host or a preset moves the parameter.
void HandpanEditor::attachButton (MenuToggle& button, const char* id)
{
    auto& tree = instrument.parameterTree();
    if (auto* parameter = tree.getParameter (id))
    {
        buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, tree.undoManager));
        button.menuParameter = parameter;
    }
}

// Adds the control to the performance card, so x and y count from the card's corner and not from
// the window's.
void HandpanEditor::place (juce::Component& c, int x, int y, int w, int h)
{
    performanceCard.addAndMakeVisible (c);
    c.setBounds (x, y, w, h);
}

void HandpanEditor::buildHeader()
{
    // Header.
    about.opener().setBounds (231, 40, 90, 32);

    // Undo and redo, small above the ABOUT button.
    undoButton.setComponentID ("undo");
    undoButton.setBounds (231, 8, 43, 26);
    undoButton.onClick = [this] { this->undo(); };
    redoButton.setComponentID ("redo");
    redoButton.setBounds (278, 8, 43, 26);
    redoButton.onClick = [this] { this->redo(); };

    groovesButton.setComponentID ("grooves-page");
    groovesButton.setTooltip (
        "The grooves: twelve rhythms the groove keys start and stop, to edit, generate and drag into the song.");
    // A click must not flip the button's own state, because the page can also close through
    // grooves.onClose. The page's visibility decides what a click does, and both ways go through
    // showGrooves.
    groovesButton.setClickingTogglesState (false);
    groovesButton.setBounds (342, 8, 132, 26);
    groovesButton.onClick = [this] { showGrooves (! grooves.isVisible()); };
    grooves.setTopLeftPosition (24, 105);
    grooves.onClose = [this] { showGrooves (false); };

    phraseButton.setComponentID ("audition-phrase");
    phraseButton.setTooltip ("Play a sixteen-strike phrase at the host tempo, or the standalone tempo.");
    phraseButton.setBounds (342, 40, 132, 32);
    // The values after the kind match those HarmonyPanel::stroke fills in by name: field 0, note
    // -1, velocity 0.8 and sound note -1.
    phraseButton.onClick = [this] { instrument.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 }); };

    stopButton.setComponentID ("panic");
    stopButton.setTooltip ("Stop all voices, the phrase and effect tails. Escape also stops.");
    stopButton.setBounds (994, 40, 72, 32);
    stopButton.onClick = [this] { instrument.postUiEvent ({ UiEventKind::panic, 0, -1, 0.8f, -1 }); };

    meter.setBounds (1081, 40, 73, 32);
    meter.onClipReset = [this] { instrument.outputClipped.store (false); };

    presetBar.setComponentID ("preset-bar");
    presetBar.setTopLeftPosition (494, 14); // each panel sets its own size
    surface.setComponentID ("handpan-surface");
    surface.setBounds (24, 105, 626, 584);
    surface.setWantsKeyboardFocus (true);
    performanceCard.setBounds (performanceArea());
    effects.setComponentID ("effects");
    effects.setTopLeftPosition (678, 363);
    harmony.setComponentID ("chord-library");
    harmony.setTopLeftPosition (24, 705);
    pianoStrip.setComponentID ("midi-keyboard");
    pianoStrip.setBounds (24, 885, 1132, 54);
    about.setComponentID ("instrument-about");
    about.setBounds (0, 0, designWidth, designHeight);

    // Page tabs.
    const char* tabNames[] = { "Playing", "MIDI", "Arpeggiator", "Tuning" };
    for (int i = 0; i < 4; ++i)
    {
        tabs[(size_t) i].setButtonText (tabNames[i]);
        tabs[(size_t) i].onClick = [this, i] { showPage (i); };
        // Tabs start 116 units apart, at 16, 132, 248 and 364. The last is 106 wide instead of 108
        // so that it ends at 470, where the rows of controls below end too.
        place (tabs[(size_t) i], 16 + 116 * i, 46, i == 3 ? 106 : 108, 30);
    }
    tabs[3].setComponentID ("tuning-tab");
    performanceCard.addAndMakeVisible (tuning);
    tuning.setTopLeftPosition (0, 80);
}

// Five dials, 86 wide and 92 apart, fill the card from 16 to 470. The number after a dial's
// caption is its page.
void HandpanEditor::buildPlayingPage()
{
    auto& tree = instrument.parameterTree();
    // Page 0: playing.
    addDial ("strike", "Strike", 0, 16, 87, 86, 104);
    addDial ("impact", "Impact", 0, 108, 87, 86, 104);
    addDial ("human", "Variation", 0, 200, 87, 86, 104);
    addDial ("dampingAmount", "Hand damping", 0, 292, 87, 86, 104);
    addDial ("release", "Key release", 0, 384, 87, 86, 104);
    ringToggle.setTooltip ("Let recordings decay naturally after releasing a key. Turn off to damp notes on key release. "
                           "Sustain pedal also holds notes.");
    place (ringToggle, 20, 202, 100, 25);
    attachButton (ringToggle, "ring");
    strokeBox.setComponentID ("fieldStroke");
    // The id is worked out before the item is added, so ids run 1, 2, 3 in the order of the
    // choices. The item index then equals the parameter's value, which the code below relies on.
    for (const auto& stroke : parameterChoices ("fieldStroke"))
        strokeBox.addItem (stroke + " stroke", strokeBox.getNumItems() + 1);
    strokeBox.setTooltip ("The stroke of single strikes, chord keys and the arpeggiator: Tone, Slap (flat fingers "
                          "snapped onto the field), Mute (the hand stays on the field) or Harmonic (a finger rests on "
                          "the centre). The stroke key switches on the MIDI page change it from MIDI; this box shows "
                          "the stroke that plays. On the instrument, click a field's centre dimple for a harmonic, "
                          "Shift+click for a slap, Alt+click for a mute.");
    place (strokeBox, 124, 200, 154, 27);
    // Only a choice in the box reaches chooseStroke: the parameter's own moves (a host, a preset)
    // and the timer showing a key switch's stroke set the box without notification.
    if (auto* parameter = tree.getParameter ("fieldStroke"))
    {
        // The attachment reports the plain value, not the normalised one, so rounding it gives the
        // item index. A combo-box attachment would write the parameter itself and bypass
        // chooseStroke.
        strokeAttachment = std::make_unique<juce::ParameterAttachment> (
            *parameter,
            [this] (float value) { strokeBox.setSelectedItemIndex (juce::roundToInt (value), juce::dontSendNotification); },
            tree.undoManager);
        // A ParameterAttachment calls back on changes alone; without this call the box would show
        // no stroke until the parameter first moved.
        strokeAttachment->sendInitialUpdate();
        strokeBox.menuParameter = parameter;
    }
    strokeBox.onChange = [this] { chooseStroke (strokeBox.getSelectedItemIndex()); };
    // These names are written out here, so their order and number have to match the steps of
    // velocityCurve: attachCombo links the two by position alone.
    addItems (velocityBox, { "Soft velocity", "Linear velocity", "Dynamic velocity" });
    place (velocityBox, 286, 200, 184, 27);
    attachCombo (velocityBox, "velocityCurve");
}

void HandpanEditor::buildMidiPage()
{
    // Page 1: MIDI.
    midiLabel.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::text));
    place (midiLabel, 16, 85, 270, 20);
    midiPlayBox.setComponentID ("midiPlay");
    addItems (midiPlayBox, parameterChoices ("midiPlay"));
    place (midiPlayBox, 16, 107, 131, 29);
    attachCombo (midiPlayBox, "midiPlay");
    addItems (mappingBox, parameterChoices ("mapping"));
    place (mappingBox, 155, 107, 148, 29);
    attachCombo (mappingBox, "mapping");
    // One row of dials of one size.
    addDial ("base", "First MIDI key", 1, 16, 146, 74, 84);
    addDial ("tempo", "Internal BPM", 1, 92, 146, 74, 84);
    addDial ("strokeSwitchKey", "Key switches", 1, 168, 146, 74, 84);
    addDial ("transpose", "Transpose", 1, 244, 146, 74, 84);
    addDial ("guKey", "Gu key", 1, 320, 146, 74, 84);
    addDial ("knockKey", "Knock key", 1, 396, 146, 74, 84);
    learntControllers.setComponentID ("midi-learn-list");
    learntControllers.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::muted));
    learntControllers.setFont (HandpanLook::uiFont (11.0f));
    learntControllers.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 stops the label from squeezing its letters to fit; text too long for the space
    // is cut short instead.
    learntControllers.setMinimumHorizontalScale (1.0f);
    learntControllers.setTooltip ("The MIDI controllers learnt: right-click a dial, switch or box and choose Learn MIDI CC, "
                                  "then move a controller. Forget MIDI CC in the same menu lets it go.");
    place (learntControllers, 312, 82, 158, 58);
    padStrokeKeys.setComponentID ("pad-stroke-keys");
    padStrokeKeys.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::text));
    padStrokeKeys.setFont (HandpanLook::uiFont (13.0f));
    padStrokeKeys.setJustificationType (juce::Justification::centred);
    padStrokeKeys.setTooltip ("Under Pads mapping the three keys just above the nine pads play the Gu and the shell "
                              "knocks near the rim and between the fields; Instrument notes mapping has a Gu key and a "
                              "knock key of their own.");
    // The label spans 320 to 470, the same stretch as the Gu key and Knock key dials together, so
    // it and those dials cannot be read at the same time.
    place (padStrokeKeys, 320, 152, 150, 76);
}

// The Auto arp switch sits at y 13, above the row of tabs, while the page's other controls lie
// below them.
void HandpanEditor::buildArpeggiatorPage()
{
    auto& tree = instrument.parameterTree();
    // Page 2: arpeggiator.
    place (autoArpToggle, 358, 13, 114, 25);
    // Attached before onClick is set, so the switch's first sync with the parameter runs no
    // handler.
    attachButton (autoArpToggle, "arp");
    // The parameter object itself: it holds the new value before any of its listeners hears of it.
    if (auto* arp = tree.getParameter ("arp"))
        autoArpToggle.parameterValue = [arp] { return arp->getValue(); };
    // The attachment clicks the switch for parameter moves as well, hence the test of
    // clickedByUser. The toggle state is already the new one when the handler runs.
    autoArpToggle.onClick = [this] {
        // Only the user's own click into the on state chooses arpeggio chord keys; the host or a
        // preset switching the arpeggio on leaves the settings it wrote.
        if (autoArpToggle.clickedByUser && autoArpToggle.getToggleState())
        {
            // 2 is the stroke that HarmonyPanel's pick button sets, and 1 is the midiPlay value
            // its chord-keys switch writes when turned on.
            instrument.setParameterValue ("stroke", 2.0f);
            instrument.setParameterValue ("midiPlay", 1.0f);
        }
    };
    for (const char* name : performancePresetNames)
        performanceBox.addItem (name, performanceBox.getNumItems() + 1);
    performanceBox.setTextWhenNothingSelected ("Performance preset");
    // This box has no attachment: a choice goes straight to choosePerformancePreset, and the item
    // order is that of performancePresetNames.
    performanceBox.onChange = [this] { choosePerformancePreset(); };
    place (performanceBox, 16, 86, 214, 28);
    addItems (patternBox, parameterChoices ("arpPattern"));
    place (patternBox, 240, 86, 230, 28);
    attachCombo (patternBox, "arpPattern");
    addDial ("strumTime", "Strike spread", 2, 16, 118, 106, 79);
    addDial ("arpStrength", "Arp strength", 2, 132, 118, 106, 79);
    addDial ("swing", "Swing", 2, 248, 118, 106, 79);
    addDial ("gate", "Gate", 2, 364, 118, 106, 79);
    addItems (rateBox, parameterChoices ("arpRate"));
    place (rateBox, 16, 200, 116, 28);
    attachCombo (rateBox, "arpRate");
    holdToggle.setTooltip ("Keep the last arpeggio running after MIDI key release. Stop/Escape and DAW transport stop "
                           "clear it. Let ring affects note tails separately.");
    place (holdToggle, 145, 202, 95, 25);
    attachButton (holdToggle, "arpHold");
    smoothToggle.setTooltip ("Carry common pitches across connected chord changes; gently damp changed notes and keep "
                             "the arpeggio pulse.");
    place (smoothToggle, 270, 202, 200, 25);
    attachButton (smoothToggle, "smoothChords");
}
} // namespace handpan
