/*
 * Builds and runs the plug-in's main window: a fixed-size design surface scaled to the window,
 * with four pages of controls, overlay panels, keyboard playing and undo. The constructor adds the
 * parts, builds the controls, then shows the saved page and restores the saved size. From then on
 * a 25 Hz timer pulls state from the processor, compares it with cached values and repaints only
 * what moved. Going the other way, controls reach the processor through parameter attachments, and
 * key strikes through posted UI events. The processor outlives the window and holds the page and
 * size, so both survive closing and reopening.
 */
#include "editor/HandpanEditor.h"

#include "parameters/FactorySounds.h"
#include "parameters/ParameterTable.h"
#include "processor/HandpanProcessor.h"
#include "core/NoteNames.h"

#include <cmath>
#include <algorithm>
#include <map>

namespace handpan
{
namespace
{
// The values a performance preset writes; a hand change of any of them ends the preset.
constexpr std::array<const char*, 11> performanceIds { "stroke", "arp",  "arpPattern", "arpRate",      "strumTime", "arpStrength",
                                                       "swing",  "gate", "arpHold",    "smoothChords", "ring" };

// The position in this string is the field number, so 'a' strikes field 0 and 'l' field 8. The
// loops that read it run over nine fields and compare lowercase characters: keep it nine letters
// long and in lowercase.
constexpr const char* fieldKeys = "asdfghjkl";
// The shell names keys as the playing surface and the keyboard strip do: sharps, and Bb.
constexpr auto keySpelling = NoteSpelling::sharpsButBFlat;

// Parts of the window drawn by paint() itself, in design units.
const juce::Rectangle<int> statusStrip (20, 853, 1144, 30);

// A dial shows whole units: a drag or the wheel leaves the value between steps, and "117.383"
// tells the player nothing "117" does not.
juce::String wholeNumber (double value) { return juce::String (juce::roundToInt (value)); }

} // namespace

//==================================================================================================
HandpanEditor::HandpanEditor (HandpanProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      instrument (owner),
      surface (owner),
      pianoStrip (owner),
      effects (owner),
      harmony (owner),
      tuning (owner),
      presetBar (owner),
      about (juce::Colour (HandpanLook::accent), "Acoustic Handpan"),
      grooves (owner)
{
    // The size the player left the window at, saved with the instrument's state; read before
    // the resize limits size the window for the first time.
    const int savedWidth = instrument.editorWidth.load(), savedHeight = instrument.editorHeight.load();
    // Set before any child is added, so the children inherit it. The look is a member of this
    // window, so the destructor has to detach it again before the members go.
    setLookAndFeel (&look);
    // The design surface, in its stacking order; built first so that every control is made
    // inside the window and takes its look from the start.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (contentArea);
    // The children are laid out in design units that do not change with the window. resized()
    // alone maps them to the real size, through this component's transform.
    contentArea.setBounds (0, 0, designWidth, designHeight);
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &surface, &performanceCard, &effects, &pianoStrip, &presetBar, &phraseButton,
                                                   &stopButton, &harmony, &about.opener(), &undoButton, &redoButton, &meter })
        contentArea.addAndMakeVisible (c);
    contentArea.addAndMakeVisible (groovesButton);
    // The two panels and the focus ring start hidden, hence addChildComponent instead of
    // addAndMakeVisible. They are added after the page's parts so that they lie above them when
    // shown.
    contentArea.addChildComponent (grooves);
    contentArea.addChildComponent (about);
    contentArea.addChildComponent (focusOutline);
    // Tab and Shift+Tab go round the window's own controls, not out to the host's.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    buildHeader();
    buildPlayingPage();
    buildMidiPage();
    buildArpeggiatorPage();

    // Runs after the builders because it sets the visibility of the dials that exist at this
    // moment; a dial added later would keep its own visibility until the next page change.
    showPage (instrument.editorPage.load());
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, designWidth * 3 / 2, designHeight * 3 / 2);
    // A size of zero or less means that none was saved, and the design size is used. A saved size
    // is clamped to the same limits as a drag of the window's corner, so a stored value out of
    // range cannot open a window the player could not have made.
    if (savedWidth > 0 && savedHeight > 0)
        setSize (juce::jlimit (minimumWidth, designWidth * 3 / 2, savedWidth),
                 juce::jlimit (minimumHeight, designHeight * 3 / 2, savedHeight));
    else
        setSize (designWidth, designHeight);
    // Called once by hand, so that enabled states, the stroke box and the undo buttons are right
    // before the first tick, which comes 40 ms later.
    timerCallback();
    startTimerHz (25);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Set last: until here resized() must not store its size, or the sizes passed through during
    // construction would replace the one the player left.
    remembersSize = true;
}

// Takes the window down in the reverse sense of its construction. The focus listener and the timer
// go first, so that neither calls into a window that is partly gone; then the held notes are
// released while the processor can still be reached through a complete editor.
HandpanEditor::~HandpanEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    releaseHeldKeys (false); // a key held while the window closes must not leave its note hanging
    setLookAndFeel (nullptr);
    // Attachments refer to the controls they drive, so they are dropped here while those controls
    // still exist. The dials own their attachments and go along with them.
    comboAttachments.clear();
    strokeAttachment.reset();
    buttonAttachments.clear();
    dials.clear();
}

//==================================================================================================
void HandpanEditor::addDial (const juce::String& paramId, const juce::String& captionText, int dialPage, int x, int y, int w,
                             int h)
{
    // The caption takes the top 18 units of the given area and the slider the rest, its text box
    // included. Coordinates are relative to the performance card, which is the parent of both.
    auto dial = std::make_unique<Dial>();
    dial->page = dialPage;
    auto menuSlider = std::make_unique<MenuSlider>();
    // Keeps the MenuSlider type at hand after ownership has moved into the dial; the menu's fields
    // are set through it further down.
    auto* withMenu = menuSlider.get();
    dial->slider = std::move (menuSlider);
    dial->caption = std::make_unique<juce::Label>();
    auto& slider = *dial->slider;
    auto& caption = *dial->caption;
    performanceCard.addAndMakeVisible (slider);
    performanceCard.addAndMakeVisible (caption);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (HandpanLook::uiFont (13.0f));
    caption.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::text));
    caption.setJustificationType (juce::Justification::centred);
    caption.setBounds (x, y, w, 18);

    // The parameter id doubles as the component id, which is what findDial() searches by.
    slider.setComponentID (paramId);
    slider.setName (captionText);
    slider.setWantsKeyboardFocus (true); // Tab reaches it, the arrow keys move it
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w - 4, 20);
    slider.setBounds (x, y + 18, w, h - 18);

    // An id the parameter tree does not know still gives a dial with its caption and text, but one
    // without attachment, menu parameter or double-click value.
    if (auto* parameter = instrument.parameterTree().getParameter (paramId))
    {
        dial->attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider,
                                                                              instrument.parameterTree().undoManager);
        withMenu->menuParameter = parameter;
        withMenu->tooltipAddsRange = true;
        // The default value is stored normalised from 0 to 1 and has to be converted to the dial's
        // own units. "impact" returns to 0 whatever its default is, as its tooltip promises.
        const double home = paramId == "impact" ? 0.0 : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
        slider.setDoubleClickReturnValue (true, home);
    }

    // Set after the attachment, whose constructor installs its own text functions on the slider;
    // in the other order these would be overwritten. The id is captured by value because the
    // function outlives this call.
    slider.textFromValueFunction = [paramId] (double value) { return dialText (paramId, value); };
    slider.valueFromTextFunction = [] (const juce::String& typed) {
        // "C4 (60)" types back as its number, "D#1" as its note; everything else by its leading number.
        const auto inside = typed.fromFirstOccurrenceOf ("(", false, false);
        // A note name counts only when there is no bracket. "D#1" gives (1 + 1) * 12 + 3 = 27, and
        // the text of a key range such as "C1 - D#1" reads back as its first note, 24.
        if (const int note = noteFromName (typed); inside.isEmpty() && note >= 0)
            return (double) note;
        // Number parsing stops at the first character that does not fit, so "60)" gives 60 and
        // "117 ms" gives 117. The leading plus that dialText() writes for "impact" is removed
        // first.
        return (inside.isNotEmpty() ? inside : typed.trim().trimCharactersAtStart ("+")).getDoubleValue();
    };
    // Redraws the text box with the functions just set; the attachment has already filled it using
    // the earlier ones.
    slider.updateText();

    // Built once, on the first dial, and shared by the rest. An id that is missing here simply
    // gets no tooltip.
    static const std::map<juce::String, juce::String> tips {
        { "strike", "How hard every strike plays, from the softest touch to a full strike; MIDI velocity scales it." },
        { "human", "Random variation of each strike's strength and timing, as a player's hand varies." },
        { "dampingAmount", "A hand resting on the instrument: shortens every ring, more to the right." },
        { "base", "The MIDI key of the first of the nine pads under Pads mapping." },
        { "tempo", "The tempo of the phrase and the arpeggiator when the host gives none (the standalone app)." },
        { "arpStrength", "How hard the arpeggiator strikes each note." },
        { "impact", "Recorded finger impact: fully left almost removes the contact, centre keeps the original, right "
                    "adds knock. Shapes each strike's onset separately, keeping its later ring. Independent of "
                    "velocity/Strike. Double-click restores 0 %." },
        { "release", "Time to damp a released key when Let ring is off. Natural recording length stays unchanged when "
                     "Let ring is on." },
        { "transpose", "Transpose every field relative to the selected instrument tuning. Zero keeps the pitches shown "
                       "on the Tuning page." },
        // clang-format off
        { "strumTime", "First-to-last strike duration for Down and Up chord strokes." },
        { "swing", "Alternating long and short steps, retaining the total pair duration." },
        { "gate", "Arpeggio note duration as a percentage of the next step. Turn Let ring off to use gate damping." },
        // clang-format on
        { "strokeSwitchKey", "Stroke key switches: this MIDI key and the three above it choose the stroke, Tone, Slap, "
                             "Mute and Harmonic upwards. They never sound." },
        { "guKey", "The MIDI key that plays the Gu, the palm on the shell around the opening underneath, under "
                   "Instrument notes mapping. Pads mapping plays it on the key above the nine pads." },
        { "knockKey", "The MIDI key that plays a shell knock under Instrument notes mapping. Pads mapping plays the "
                      "two knocks on the second and third keys above the nine pads." },
    };
    if (const auto tip = tips.find (paramId); tip != tips.end())
        slider.setTooltip (tip->second);

    // The vector holds pointers, so the dials themselves stay where they are when it grows, and
    // pointers from findDial() last until the dials are cleared.
    dials.push_back (std::move (dial));
}

// Finds a dial by its parameter id with a linear search, on whatever page it is. Returns null when
// there is none, which callers must check; the dial stays owned by the list.
HandpanEditor::Dial* HandpanEditor::findDial (const juce::String& paramId) const
{
    for (auto& dial : dials)
        if (dial->slider->getComponentID() == paramId)
            return dial.get();
    return nullptr;
}

// Reads a note name with its octave as a MIDI note, C4 being 60, and returns -1 for anything else.
// The text is put in capitals first, so a flat sign arrives as a second 'B': "Bb3" becomes "BB3",
// pitch 11 - 1 = 10, and (3 + 1) * 12 + 10 = 58.
int HandpanEditor::noteFromName (const juce::String& text)
{
    const auto t = text.trim().toUpperCase();
    // Semitones above C, indexed by the letter's distance from 'A'. The range check below must
    // come before the lookup, as other letters would index past the table.
    const int letters[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    if (t.isEmpty() || t[0] < 'A' || t[0] > 'G')
        return -1;
    int pitch = letters[t[0] - 'A'];
    auto rest = t.substring (1);
    if (rest.startsWithChar ('#'))
        ++pitch, rest = rest.substring (1);
    else if (rest.startsWithChar ('B'))
        --pitch, rest = rest.substring (1);
    rest = rest.trim();
    // The octave is required. Without this check a word such as "Dull" would parse as octave 0 and
    // pass for a note, since getIntValue() gives 0 for text without digits.
    if (rest.isEmpty() || ! (juce::CharacterFunctions::isDigit (rest[0]) || (rest[0] == '-' && rest.length() > 1)))
        return -1;
    // The lowest octave is -1, so "C-1" is 0 and "G9" is 127; "G#9" comes to 128 and is refused.
    const int note = (rest.getIntValue() + 1) * 12 + pitch;
    return note >= 0 && note <= 127 ? note : -1;
}

// Turns a dial's value into its text, rounded to whole units, with the unit chosen by parameter
// id; an id without a case shows the bare number. What is written here must be readable by the
// valueFromTextFunction set in addDial(), or editing the text box would change the value.
juce::String HandpanEditor::dialText (const juce::String& paramId, double value)
{
    if (paramId == "human" || paramId == "dampingAmount" || paramId == "swing" || paramId == "gate")
        return wholeNumber (value) + " %";
    if (paramId == "release" || paramId == "strumTime")
        return wholeNumber (value) + " ms";
    if (paramId == "transpose")
        return wholeNumber (value) + " st";
    // The sign is decided on the rounded value, so 0.4 shows "0 %" and not "+0 %". Negative values
    // bring their own minus.
    if (paramId == "impact")
        return (juce::roundToInt (value) > 0 ? "+" : "") + wholeNumber (value) + " %";
    if (paramId == "strokeSwitchKey")
    {
        // One key per stroke, counted from the chosen one, hence the last key is numFieldStrokes -
        // 1 higher.
        const int note = juce::roundToInt (value);
        return noteName (note, keySpelling) + " - " + noteName (note + numFieldStrokes - 1, keySpelling);
    }
    if (paramId == "guKey" || paramId == "knockKey")
        return noteName (juce::roundToInt (value), keySpelling);
    if (paramId == "base")
    {
        const int note = juce::roundToInt (value);
        return noteName (note, keySpelling) + " (" + juce::String (note) + ")";
    }
    return wholeNumber (value);
}

//==================================================================================================
void HandpanEditor::showGrooves (bool show)
{
    // The grooves panel lies over the pages and does not change the current one. It is refreshed
    // on opening to catch up with the processor, and the button is set silently so that its own
    // click handling does not run again.
    grooves.setVisible (show);
    groovesButton.setToggleState (show, juce::dontSendNotification);
    if (show)
        grooves.refresh();
}

void HandpanEditor::showPage (int newPage)
{
    page = juce::jlimit (0, 3, newPage);
    // Stores the clamped number back. timerCallback() compares the stored page with this one, so a
    // stored 7 shown as page 3 would otherwise bring a new page change on every tick.
    instrument.editorPage.exchange (page);

    for (int i = 0; i < 4; ++i)
        tabs[(size_t) i].setToggleState (i == page, juce::dontSendNotification);

    tuning.setVisible (page == 3);
    for (auto& dial : dials)
    {
        dial->slider->setVisible (dial->page == page);
        dial->caption->setVisible (dial->page == page);
    }
    for (juce::Component* c : { (juce::Component*) &ringToggle, (juce::Component*) &velocityBox, (juce::Component*) &strokeBox })
        c->setVisible (page == 0);
    for (juce::Component* c : { (juce::Component*) &midiLabel, (juce::Component*) &midiPlayBox, (juce::Component*) &mappingBox,
                                (juce::Component*) &learntControllers })
        c->setVisible (page == 1);
    for (juce::Component* c :
         { (juce::Component*) &autoArpToggle, (juce::Component*) &holdToggle, (juce::Component*) &smoothToggle,
           (juce::Component*) &performanceBox, (juce::Component*) &patternBox, (juce::Component*) &rateBox })
        c->setVisible (page == 2);
    // Has to follow the loop over the dials, which has just shown the Gu and knock dials along
    // with the rest of page 1, whatever the mapping is.
    showStrokeKeys();
    repaint();
}

// Chooses between the Gu and knock dials and the line of text that replaces them. It depends on
// both page and mapping, so it is called from showPage() and again from repaintPicture() when the
// mapping or the base key changes.
void HandpanEditor::showStrokeKeys()
{
    // Pads mapping plays Gu and the knocks on the keys above the pads: the Gu and knock keys
    // give way to a line that names them.
    const auto p = instrument.performanceSnapshot();
    const bool pads = p.mapping == NoteMapping::pads;
    for (const char* id : { "guKey", "knockKey" })
        if (auto* dial = findDial (id))
        {
            dial->slider->setVisible (page == 1 && ! pads);
            dial->caption->setVisible (page == 1 && ! pads);
        }
    padStrokeKeys.setVisible (page == 1 && pads);
    if (! pads)
        return;
    const auto keys = instrument.strokeKeys();
    // A negative key means that the stroke has no key, which is shown as "none".
    const auto name = [] (int key) { return key >= 0 ? noteName (key, keySpelling) : juce::String ("none"); };
    padStrokeKeys.setText ("Above the pads:\nGu " + name (keys.gu) + "\nknocks " + name (keys.knocks[0]) + ", "
                               + name (keys.knocks[1]),
                           juce::dontSendNotification);
}

void HandpanEditor::chooseStroke (int stroke)
{
    // The box sets "Stroke" for the host to record, and sets the stroke that plays directly: when
    // a key switch has moved it away from a value the parameter already holds, setting the
    // parameter again changes nothing.
    if (stroke < 0 || stroke >= numFieldStrokes || strokeAttachment == nullptr)
        return;
    // Takes the value in the parameter's own units, here the stroke's index, and wraps it in a
    // begin and end of gesture, so the host records one finished change.
    strokeAttachment->setValueAsCompleteGesture ((float) stroke);
    instrument.postUiEvent (UiEvent::strokeChoice ((Stroke) stroke));
}

// Applies the chosen preset as one undo step and remembers the values it left. Box ids start at 1,
// because 0 stands for no selection, so the preset's index is the id less one.
void HandpanEditor::choosePerformancePreset()
{
    const int id = performanceBox.getSelectedId();
    if (id <= 0)
        return;

    const EditHistory::ScopedStep step (instrument.editHistory(), "Performance preset");
    instrument.applyPerformancePreset (id - 1);
    // The values are read back from the parameters after the preset is applied, not taken from the
    // preset, so any rounding by a parameter is not mistaken for a change by hand.
    for (size_t i = 0; i < performanceIds.size(); ++i)
        presetValues[i] = instrument.parameterValue (performanceIds[i]);
    presetApplied = true;
}

// Compares the current values with those remembered when the preset was applied. The first
// difference above 0.001 ends the preset and the box reads "Custom performance". Turning the value
// back afterwards does not restore the preset, as the check runs only while presetApplied is set.
void HandpanEditor::checkPerformancePreset()
{
    for (size_t i = 0; i < performanceIds.size(); ++i)
    {
        if (std::abs (instrument.parameterValue (performanceIds[i]) - presetValues[i]) > 0.001f)
        {
            presetApplied = false;
            performanceBox.setSelectedId (0, juce::dontSendNotification);
            performanceBox.setTextWhenNothingSelected ("Custom performance");
            return;
        }
    }
}

//==================================================================================================
void HandpanEditor::resized()
{
    if (remembersSize)
    {
        instrument.editorWidth.store (getWidth());
        instrument.editorHeight.store (getHeight());
    }
    // The smaller ratio wins, so the whole design fits and keeps its proportions, and the space
    // left over is split evenly. A window at design height but half as wide again gives s = 1 with
    // a quarter of the design width free on each side.
    const float s = juce::jmin ((float) getWidth() / (float) designWidth, (float) getHeight() / (float) designHeight);
    contentArea.setTransform (juce::AffineTransform::scale (s).translated (((float) getWidth() - designWidth * s) * 0.5f,
                                                                           ((float) getHeight() - designHeight * s) * 0.5f));
    // Below the design size texts would shrink out of reach of the eye: the look raises the
    // smallest ones so that none is drawn below smallestTextOnScreen pixels.
    // Rounded up to quarter units, so that a live resize changes the look only now and then.
    const float leastHeight = s < 1.0f ? std::ceil (smallestTextOnScreen / s * 4.0f) / 4.0f : 0.0f;
    // Telling all children that the look has changed is costly during a live resize, so it happens
    // only when the rounded height really moves.
    if (std::abs (look.getMinimumTextHeight() - leastHeight) > 0.001f)
    {
        look.setMinimumTextHeight (leastHeight);
        sendLookAndFeelChange();
    }
    presetBar.navigator().placeSearch();
}

// Full level 1.0 gives 0 dB and 0.5 about -6 dB. Zero has no logarithm, so it and anything below
// it read as -100.
float HandpanEditor::decibels (float level) { return level > 0.0f ? 20.0f * std::log10 (level) : -100.0f; }

juce::String HandpanEditor::meterText (float level) { return OutputMeter::levelText (level); }

int HandpanEditor::meterBarWidth (float level) { return OutputMeter::barLength (level); }

// Gives the left status line by precedence: a running MIDI learn first, then chord keys, then the
// two mappings. The order matters because chord keys take over the keyboard whichever mapping is
// set.
juce::String HandpanEditor::statusText() const
{
    if (const auto target = instrument.midiLearnTarget(); target.isNotEmpty())
        return "MIDI LEARN  /  " + instrument.midiLearnMessage();

    if (instrument.parameterValue ("midiPlay") > 0.5f)
        return "CHORD KEYS  /  keyboard octave follows chord register";

    const auto p = instrument.performanceSnapshot();
    // Nine pads lie on consecutive keys, so the last is base + 8: a base of 60 reads "C4 - G#4".
    if (p.mapping == NoteMapping::pads)
        return "PADS  /  " + noteName (p.base, keySpelling) + " - " + noteName (p.base + 8, keySpelling);

    // The tuning's notes need not be in rising order, so both ends are searched for. Transposition
    // is added to show the notes that really sound.
    const auto [lowest, highest] = std::minmax_element (p.notes.begin(), p.notes.end());
    return "INSTRUMENT NOTES  /  " + noteName (*lowest + p.transpose, keySpelling) + " - "
           + noteName (*highest + p.transpose, keySpelling);
}

void HandpanEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (HandpanLook::background));

    // The header band spans the whole window, also where a wider window leaves room beside
    // the design.
    const auto t = contentArea.getTransform();
    // From the content area's transform: mat00 is the scale, mat02 and mat12 are the left and top
    // margins in window pixels. Until the transform is added to the graphics context below, every
    // design measure has to be multiplied by s by hand.
    const float s = t.mat00, top = t.mat12;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff37302a), t.mat02, top, juce::Colour (HandpanLook::background),
                                             t.mat02 + 620.0f * s, top + 95.0f * s, false));
    // Starts at the window's top edge, not the design's, so the margin above the design is filled
    // as well when the window is taller than its proportions need.
    g.fillRect (0.0f, 0.0f, (float) getWidth(), top + 90.0f * s);
    g.setColour (juce::Colour (HandpanLook::accent).withAlpha (0.35f));
    g.fillRect (0.0f, top + 89.0f * s, (float) getWidth(), s);

    // From here on all coordinates are design units, the same as those of the content area's
    // children.
    g.addTransform (t);

    g.setColour (juce::Colour (HandpanLook::accent));
    g.setFont (HandpanLook::uiFont (*this, 12.0f, juce::Font::bold));
    g.drawText ("TAVIK AUDIO", 26, 15, 400, 22, juce::Justification::centredLeft);
    g.setColour (juce::Colour (HandpanLook::text));
    g.setFont (HandpanLook::uiFont (*this, 39.0f, juce::Font::bold));
    g.drawText ("Handpan", 24, 33, 420, 46, juce::Justification::centredLeft);

    // Performance card.
    g.setColour (juce::Colour (HandpanLook::card));
    g.fillRoundedRectangle (performanceArea().toFloat(), 12.0f);
    g.setColour (juce::Colour (HandpanLook::outline));
    g.drawRoundedRectangle (performanceArea().toFloat().reduced (0.5f), 12.0f, 1.0f);
    HandpanLook::drawCardTitle (g, *this, "02", "Performance", { 688, 118, 400, 25 });

    // Master meter (the bars are the meter's own).
    g.setColour (juce::Colour (HandpanLook::muted));
    g.setFont (HandpanLook::uiFont (*this, 13.0f, juce::Font::bold));
    g.drawText ("MASTER", 1081, 17, 73, 20, juce::Justification::centred);

    // Status lines.
    g.setFont (HandpanLook::uiFont (*this, 12.0f, juce::Font::bold));
    g.drawText (statusText(), 24, 857, 620, 22, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (HandpanLook::muted));
    g.setFont (HandpanLook::uiFont (*this, 12.0f));
    g.drawText ("C4 = MIDI 60  /  Aftertouch vibrato  /  CC64 sustain", 654, 857, 502, 22, juce::Justification::centredRight);

    // Footer.
    g.setFont (HandpanLook::uiFont (*this, 11.0f));
    g.drawText ("Acoustic handpan  /  recorded in Madrid", 24, 941, 850, 18, juce::Justification::centredLeft);
    g.setFont (HandpanLook::uiFont (*this, 13.5f));
    g.drawText (JucePlugin_VersionString, 1060, 941, 94, 18, juce::Justification::centredRight);
}

//==================================================================================================
bool HandpanEditor::keyPressed (const juce::KeyPress& key)
{
    // While the about panel is open it keeps every key from the instrument, so letters do not
    // strike fields and Space does not start the phrase. Only Escape acts, and a plain Tab is
    // passed on for moving the focus.
    if (about.isVisible())
    {
        if (key == juce::KeyPress::escapeKey)
            about.close();
        return key != juce::KeyPress::tabKey;
    }

    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // isKeyCode() ignores modifiers, so Shift+Tab comes here too and enters at the last control
    // instead of the first. Once a control has the focus this branch is skipped and normal focus
    // travel takes over.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        // The window itself holds the keys (A to L play): Tab steps into its controls.
        if (auto traverser = createKeyboardFocusTraverser())
        {
            const auto all = traverser->getAllComponents (this);
            if (! all.empty())
                (mods.isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
        }
        return true;
    }
    // The command shortcuts are tested before the field letters, since 'f' is also the key of a
    // field. The comma makes each return true, so undo counts as handled even when there is
    // nothing left to undo and the key does not go on to the host.
    if (mods.isCommandDown() && (code == 'F' || code == 'f'))
        return presetBar.navigator().openSearch(), true;
    if (mods.isCommandDown() && (code == 'Z' || code == 'z'))
        return (mods.isShiftDown() ? redo() : undo()), true;
    if (mods.isCommandDown() && (code == 'Y' || code == 'y'))
        return redo(), true;

    if (key == juce::KeyPress::escapeKey)
        return instrument.postUiEvent ({ UiEventKind::panic, 0, -1, 0.8f, -1 }), true;
    if (key == juce::KeyPress::spaceKey)
        return instrument.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 }), true;

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    for (int field = 0; field < 9; ++field)
    {
        if (character == (juce::juce_wchar) fieldKeys[field])
        {
            // A key held down repeats, and each repeat arrives as another key press. It is
            // consumed but strikes nothing until releaseHeldKeys() has seen the key go up.
            if (! keyHeld[(size_t) field])
                postKeyStrike (field);
            return true;
        }
    }
    return false;
}

// Strikes a field from the computer keyboard and records the note it was struck with. The release
// must name that same note: if the field gave 62 when struck and a change of tuning makes it 64
// while the key is down, 62 is still the one to let go.
void HandpanEditor::postKeyStrike (int field)
{
    const int note = instrument.noteForField (field);
    keyHeld[(size_t) field] = true;
    heldNotes[(size_t) field] = note;
    instrument.postUiEvent ({ UiEventKind::strikeField, field, note, 0.8f, note });
}

// Sends a release for each field key marked as held. With onlyReleased it skips those still
// physically down, as key state changes need; without it all are released, as closing the window
// needs.
void HandpanEditor::releaseHeldKeys (bool onlyReleased)
{
    for (int field = 0; field < 9; ++field)
    {
        if (! keyHeld[(size_t) field])
            continue;
        // The keyboard is asked by key code, not by text character, so the lowercase letter from
        // the table is turned into its capital first.
        const auto upper = (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) fieldKeys[field]);
        if (onlyReleased && juce::KeyPress::isKeyCurrentlyDown (upper))
            continue;
        instrument.postUiEvent ({ UiEventKind::releaseField, field, heldNotes[(size_t) field], 0.8f, -1 });
        keyHeld[(size_t) field] = false;
    }
}

// The callback does not tell which key moved, so all the held ones are checked. Returning false
// leaves the change for other components to see.
bool HandpanEditor::keyStateChanged (bool)
{
    releaseHeldKeys (true);
    return false;
}

void HandpanEditor::showLearntControllers()
{
    // The processor's revision counter stands for the whole list of bindings, so the text is
    // rebuilt only when the number differs from the last one shown, not on each tick.
    if (const int revision = instrument.midiLearnRevision.load(); revision != cachedLearnRevision)
    {
        cachedLearnRevision = revision;
        juce::StringArray lines { "MIDI learn" };
        // A binding holds a controller number and a parameter index. An index without a parameter
        // gives null and is left out of the list.
        for (const auto& [controller, index] : instrument.midiLearn().bindings())
            if (auto* parameter = instrument.getParameters()[index])
                lines.add ("CC " + juce::String (controller) + "  " + parameter->getName (24));
        // One line means the heading alone, so nothing is bound and the hint is shown instead.
        if (lines.size() == 1)
            lines.add ("none: right-click a control");
        learntControllers.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
        contentArea.repaint (statusStrip);
    }
}

void HandpanEditor::globalFocusChanged (juce::Component* focused)
{
    // When no component has the focus though this window is still the active one, the editor takes
    // it back; otherwise the letter keys would stop playing.
    if (focused == nullptr && isShowing() && getPeer() != nullptr && getPeer()->isFocused())
        grabKeyboardFocus();
    // The ring marks where the keys went by Tab; a click shows where it landed by itself.
    const bool ours = focused != nullptr && focused != this && isParentOf (focused)
                      && dynamic_cast<juce::TextEditor*> (focused) == nullptr
                      && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    focusOutline.follow (ours ? focused : nullptr);
}

HandpanEditor::FocusRing::FocusRing()
{
    setComponentID ("focus-ring");
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

// Places the ring around a component, or hides it when given null or a component that cannot be
// seen. The target is stored even when the ring stays hidden, so that the timer's repeated calls
// can bring it back once the target shows again.
void HandpanEditor::FocusRing::follow (juce::Component* newTarget)
{
    followed = newTarget;
    auto* parent = getParentComponent();
    // Shown only while the target is, with every component between it and the ring.
    bool shown = newTarget != nullptr && parent != nullptr && parent->isParentOf (newTarget);
    // isVisible() speaks only for the component itself, so each parent up to the ring's own is
    // asked too; a control on a hidden panel still calls itself visible. The isParentOf() test
    // above guarantees that the walk ends.
    for (auto* c = newTarget; shown && c != parent; c = c->getParentComponent())
        shown = c->isVisible();
    if (! shown)
        return setVisible (false);
    // The target may sit several levels deep, so its bounds are converted to the coordinates of
    // the ring's parent, then widened by 3 units on each side to leave the control uncovered.
    setBounds (parent->getLocalArea (newTarget, newTarget->getLocalBounds()).expanded (3));
    setVisible (true);
    toFront (false);
}

void HandpanEditor::FocusRing::paint (juce::Graphics& g)
{
    // The dark stroke is wider than the accent one drawn over it, so the ring keeps a dark edge
    // against bright backgrounds.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 6.0f, 3.0f);
    g.setColour (juce::Colour (HandpanLook::accent));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 6.0f, 1.6f);
}

// Returns whether a step was undone. The buttons are updated at once instead of at the next tick,
// so a quick second click meets the right state.
bool HandpanEditor::undo()
{
    const bool done = instrument.editHistory().undo();
    updateUndoButtons();
    return done;
}

bool HandpanEditor::redo()
{
    const bool done = instrument.editHistory().redo();
    updateUndoButtons();
    return done;
}

// An empty description means that there is no step in that direction, which disables the button.
// The timer calls this too, so steps recorded elsewhere show up here within a tick.
void HandpanEditor::updateUndoButtons()
{
    auto& history = instrument.editHistory();
    const auto undoText = history.undoDescription(), redoText = history.redoDescription();
    undoButton.setEnabled (undoText.isNotEmpty());
    redoButton.setEnabled (redoText.isNotEmpty());
    undoButton.setTooltip ((undoText.isNotEmpty() ? undoText : juce::String ("Nothing to undo")) + " (Ctrl+Z)");
    redoButton.setTooltip ((redoText.isNotEmpty() ? redoText : juce::String ("Nothing to redo")) + " (Ctrl+Shift+Z or Ctrl+Y)");
}

//==================================================================================================
void HandpanEditor::timerCallback()
{
    // The processor's page can change without this window, for instance when a saved state is
    // loaded. showPage() writes the number back, so the two agree again after one call.
    if (instrument.editorPage.load() != page)
        showPage (instrument.editorPage.load());

    const float midiPlay = instrument.parameterValue ("midiPlay");
    const float mapping = instrument.parameterValue ("mapping");
    const float ring = instrument.parameterValue ("ring");
    mappingBox.setEnabled (midiPlay < 0.5f);

    if (presetApplied)
        checkPerformancePreset();

    // Release and gate damping have an effect only while Let ring is off, so their dials are
    // greyed out when it is on.
    for (const char* id : { "release", "gate" })
        if (auto* dial = findDial (id))
            dial->slider->setEnabled (ring < 0.5f);
    // The base key counts only under Pads mapping, and not while chord keys have taken over the
    // keyboard.
    if (auto* dial = findDial ("base"))
        dial->slider->setEnabled (mapping > 0.5f && midiPlay < 0.5f);
    // Chord keys play chords on every key but the stroke key switches.
    for (const char* id : { "guKey", "knockKey" })
        if (auto* dial = findDial (id))
            dial->slider->setEnabled (midiPlay < 0.5f);
    padStrokeKeys.setEnabled (midiPlay < 0.5f);

    // The stroke that plays: the box follows a key switch as it follows the parameter.
    if (const int stroke = (int) instrument.currentStroke(); stroke != cachedStroke)
    {
        // The box is set without notification, so that following a key switch is not taken for a
        // choice by the player and sent back as a new stroke.
        cachedStroke = stroke;
        strokeBox.setSelectedItemIndex (stroke, juce::dontSendNotification);
    }

    updateUndoButtons();
    showLearntControllers();
    if (auto* focused = focusOutline.target())
        focusOutline.follow (focused); // a page change or a resize moves or hides it

    // A window that exists but is hidden needs no repainting, though the state above is still kept
    // current. During the constructor's direct call there is no peer yet, so that call goes on and
    // fills the caches.
    if (getPeer() != nullptr && ! isShowing())
        return;

    repaintPicture (midiPlay > 0.5f);
    repaintGlows();

    // The meter, only when its reading moves.
    if (meter.update (instrument.outputLevel (0), instrument.outputLevel (1), instrument.outputClipped.load(),
                      juce::Time::getMillisecondCounterHiRes() * 0.001))
        meter.repaint();
}

void HandpanEditor::repaintPicture (bool chordKeysPlay)
{
    // The picture as a whole, or only the status strip.
    const auto p = instrument.performanceSnapshot();
    const auto tuningName = instrument.currentTuningName();
    const int chordKeys = chordKeysPlay ? 1 : 0;
    // Starting from the cached chord means that root and quality cannot cause a repaint while
    // chord keys are off. The voiced chord is asked for only when it is shown.
    int chordRoot = cachedChordRoot, chordQuality = cachedChordQuality;
    if (chordKeys != 0)
    {
        const auto chord = instrument.voicedChord();
        chordRoot = chord.root;
        chordQuality = chord.quality;
    }
    const int chordKey = instrument.lastChordKey();

    // Must run before the caches are renewed at the end, as must the comparisons below; after that
    // nothing would differ any more.
    if (static_cast<int> (p.mapping) != cachedMapping || p.base != cachedBase)
        showStrokeKeys();

    // A change of notes, transposition, tuning or chord alters the picture in several places, so
    // all of it is redrawn. Mapping, base key and last chord key touch only the status line, and
    // the much smaller strip is enough.
    if (p.notes != cachedNotes || p.transpose != cachedTranspose || tuningName != cachedTuningName || chordKeys != cachedChordKeys
        || chordRoot != cachedChordRoot || chordQuality != cachedChordQuality)
        contentArea.repaint();
    else if (static_cast<int> (p.mapping) != cachedMapping || p.base != cachedBase || chordKey != cachedChordKey)
        contentArea.repaint (statusStrip);

    cachedNotes = p.notes;
    cachedTranspose = p.transpose;
    cachedTuningName = tuningName;
    cachedChordKeys = chordKeys;
    cachedChordRoot = chordRoot;
    cachedChordQuality = chordQuality;
    cachedMapping = static_cast<int> (p.mapping);
    cachedBase = p.base;
    cachedChordKey = chordKey;
}

void HandpanEditor::repaintGlows()
{
    // The glow of the fields and the Gu spot.
    bool anyField = false;
    for (int field = 0; field < 9; ++field)
    {
        const auto activity = instrument.fieldActivity (field);
        // Rounded to whole hundredths, so a fading glow causes a repaint only when it moves by a
        // visible step: 0.503 and 0.504 both give 50. The note is compared as well, since a field
        // can change its note at the same level.
        const int glow = juce::roundToInt (activity.level * 100.0f);
        if (glow != cachedActivity[(size_t) field] || activity.note != cachedSounding[(size_t) field])
        {
            cachedActivity[(size_t) field] = glow;
            cachedSounding[(size_t) field] = activity.note;
            surface.repaint (PanSurface::fieldRepaintArea (field));
            anyField = true;
        }
    }
    // The keyboard strip is redrawn as a whole, so once after the loop is enough however many
    // fields have changed.
    if (anyField)
        pianoStrip.repaint();
    if (const int glow = juce::roundToInt (instrument.guActivity() * 100.0f); glow != cachedGuActivity)
    {
        cachedGuActivity = glow;
        surface.repaint (PanSurface::guRepaintArea());
    }
    // The two knock positions work like the fields, each with its own cached level and its own
    // area to redraw.
    for (int position = 0; position < 2; ++position)
        if (const int glow = juce::roundToInt (instrument.knockActivity (position) * 100.0f);
            glow != cachedKnockActivity[(size_t) position])
        {
            cachedKnockActivity[(size_t) position] = glow;
            surface.repaint (surface.knockRepaintArea (position));
        }
}
} // namespace handpan
