/*
 * Shows one effect page at a time on a card of tabs, knobs, a preset box, a type box and a switch.
 * The knobs of all pages are built once and then shown or hidden, while the one switch and the one
 * type box are attached anew to each page's parameters. The processor holds the current page, and
 * a timer follows it there, refreshes the dimming and checks the values against the snapshot taken
 * when a preset was chosen. Selecting a page needs the knobs, so they are built first.
 */
#include "editor/EffectsPanel.h"

#include "effects/EffectPresets.h"
#include "parameters/ParameterTable.h"
#include "parameters/ParameterText.h"
#include "processor/HandpanProcessor.h"
#include "editor/HandpanLook.h"

#include <cmath>

namespace handpan
{
namespace
{
const juce::Colour panelBackground (0xff23282b);
const juce::Colour panelOutline (0xff38433b);

// Looser than the exact "Dry / Wet" test in isMixedOut: a label that merely contains "Wet" also
// gets the accent caption and the blend tooltip.
bool isWet (const ParameterInfo& row) { return juce::String (row.label).contains ("Wet"); }
} // namespace

//==================================================================================================
EffectsPanel::EffectsPanel (HandpanProcessor& processor) : instrument (processor)
{
    // -1 stands for no chosen preset. The array starts out as zeros, which would mean the first
    // preset on every page.
    chosenPreset.fill (-1);
    setComponentID ("effects");
    setSize (470, 326);

    for (int i = 0; i < numEffectPages; ++i)
    {
        auto& tab = tabs[(size_t) i];
        tab.setButtonText (effectPageName (i));
        tab.setComponentID ("fx-tab-" + juce::String (i));
        tab.setBounds (16 + 63 * i, 47, 60, 30);
        tab.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tab.onClick = [this, i] { selectPage (i); };
        addAndMakeVisible (tab);
    }

    presetBox.setComponentID ("fx-preset");
    presetBox.setTooltip ("Factory presets for this effect only. Other effects, instrument and performance settings "
                          "stay as you set them.");
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);
    addAndMakeVisible (typeBox);

    pageSwitch.setBounds (352, 13, 103, 25);
    pageSwitch.setComponentID ("fx-enabled");
    addAndMakeVisible (pageSwitch);

    knobs.reserve ((size_t) numEffectParameters);
    for (const auto& row : effectParameterTable())
        addKnob (row);

    // Reopens the page the processor remembers. It runs after the knobs are built because it
    // places them, and before the timer, which relies on a valid page.
    selectPage (juce::jlimit (0, numEffectPages - 1, instrument.effectEditorPage.load()));
    startTimerHz (20);
}

void EffectsPanel::addKnob (const ParameterInfo& row)
{
    auto& tree = instrument.parameterTree();
    Knob knob;
    knob.row = row;
    auto menuSlider = std::make_unique<MenuSlider>();
    // The Knob keeps the slider as a plain juce::Slider, so this pointer is the way to reach
    // menuParameter further down.
    auto* withMenu = menuSlider.get();
    knob.slider = std::move (menuSlider);
    knob.caption = std::make_unique<juce::Label>();
    auto& slider = *knob.slider;
    auto& caption = *knob.caption;
    const auto title = effectPageName (row.effectPage());
    const juce::String label (row.label);

    slider.setComponentID (row.id);
    slider.setName (title + " " + label);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from the top, so 2 pi points straight up. The ends lie 0.78 pi either
    // side of it, a sweep of about 281 degrees with the gap at the bottom.
    slider.setRotaryParameters (1.22f * juce::MathConstants<float>::pi, 2.78f * juce::MathConstants<float>::pi, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 20);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (HandpanLook::accent));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    caption.setText (label, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (HandpanLook::uiFont (13.0f));
    caption.setColour (juce::Label::textColourId,
                       isWet (row) ? juce::Colour (HandpanLook::accent) : juce::Colour (HandpanLook::text));

    if (auto* parameter = tree.getParameter (row.id))
    {
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, tree.undoManager);
        withMenu->menuParameter = parameter;
    }

    // A double-click restores the parameter's default, the first factory sound's value (which
    // for a few dials is not the page default that the page's presets start from).
    const auto* parameterRow = findParameter (row.id);
    // The parameter table's default wins; the row's own value only stands in when the table has no
    // entry for this id.
    const double home = parameterRow != nullptr ? parameterRow->defaultValue : row.defaultValue;

    // The attachment brings the parameter's own texts; the knob speaks in its unit instead.
    slider.textFromValueFunction = [unit = row.unit] (double value) { return knobText (unit, value); };
    slider.valueFromTextFunction = [unit = row.unit] (const juce::String& typed) {
        return textValue (unit, typed, TextStyle::knob);
    };
    slider.setDoubleClickReturnValue (true, home);
    // The box was filled while the attachment's text function was in place, so it is written again
    // with the knob's own.
    slider.updateText();

    if (isWet (row))
        slider.setTooltip ("0%: dry input. 100%: processed signal only. Intermediate values blend the two with "
                           "smoothed, latency-aligned levels.");
    else
        slider.setTooltip (title + " / " + label + ". " + knobText (row.unit, row.minimum) + " to "
                           + knobText (row.unit, row.maximum) + ". Double-click restores " + knobText (row.unit, home) + ".");

    // Added hidden: selectPage decides which knobs are visible and gives them their bounds.
    addChildComponent (slider);
    addChildComponent (caption);
    // The attachment refers to the slider by address. Both sit behind unique_ptr, so moving the
    // Knob, here or inside the vector, leaves that address unchanged.
    knobs.push_back (std::move (knob));
}

// The timer stops first so that no tick meets a panel being taken apart; the attachments then go
// while their controls still exist. A Knob declares its attachment last, so that too is destroyed
// before its slider.
EffectsPanel::~EffectsPanel()
{
    stopTimer();
    switchAttachment.reset();
    typeAttachment.reset();
}

void EffectsPanel::selectPage (int newPage)
{
    page = juce::jlimit (0, numEffectPages - 1, newPage);
    // Stored at once, because the timer treats a differing value in the processor as a request to
    // change page and would switch back.
    instrument.effectEditorPage.store (page);

    for (int i = 0; i < numEffectPages; ++i)
        tabs[(size_t) i].setToggleState (i == page, juce::dontSendNotification);

    int n = 0;
    for (const auto& knob : knobs)
        n += knob.row.effectPage() == page ? 1 : 0;
    // Two rows, the upper one taking the odd knob. Seven knobs give (7 + 1) / 2 = 4 columns, each
    // (446 - 32) / 4 = 103 wide. A page without knobs would give 0 columns, so the minimum of 1
    // prevents a division by zero.
    const int columns = juce::jmax (1, (n + 1) / 2);
    const int w = (446 - 8 * columns) / columns;

    int i = 0;
    for (auto& knob : knobs)
    {
        const bool shown = knob.row.effectPage() == page;
        knob.slider->setVisible (shown);
        knob.caption->setVisible (shown);
        if (! shown)
            continue;
        // With 4 columns the sixth knob (i = 5) lands in row 1, column 1; at a width of 103 its x
        // is 111.
        const int r = i / columns, q = i % columns, x = q * (w + 8);
        knob.caption->setBounds (14 + x, 122 + 98 * r, w + 4, 18);
        knob.slider->setBounds (16 + x, 139 + 98 * r, w, 80);
        knob.slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, w - 4, 20);
        ++i;
    }

    auto& tree = instrument.parameterTree();
    // The old attachment goes before the new one is made, so the switch is never tied to the
    // parameters of two pages.
    switchAttachment.reset();
    pageSwitch.menuParameter = tree.getParameter (effectEnableId (page));
    if (auto* parameter = pageSwitch.menuParameter)
        switchAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, pageSwitch, tree.undoManager);

    // Detached before the box is emptied and refilled, so that those changes cannot reach the
    // previous page's parameter.
    typeAttachment.reset();
    typeBox.menuParameter = tree.getParameter (effectTypeId (page));
    typeBox.clear (juce::dontSendNotification);
    const auto choices = effectTypeChoices (page);
    if (choices.isEmpty())
    {
        typeBox.setVisible (false);
        typeBox.setComponentID ({});
        presetBox.setBounds (16, 86, 438, 30);
    }
    else
    {
        typeBox.setVisible (true);
        typeBox.setBounds (292, 86, 162, 30);
        presetBox.setBounds (16, 86, 266, 30);
        // The items must be in place before the attachment below, which selects one of them as
        // soon as it is created.
        typeBox.addItemList (choices, 1);
        typeBox.setComponentID (effectTypeId (page));
        if (auto* parameter = tree.getParameter (effectTypeId (page)))
            typeAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, typeBox, tree.undoManager);
        typeBox.setTooltip (page == delayPage ? "Delay timing: free milliseconds or host-synced beat division."
                                              : "Select the effect character. The preset sets its controls; every "
                                                "control remains editable.");
    }

    presetBox.clear (juce::dontSendNotification);
    int id = 1;
    for (const auto& preset : effectPresets (page))
        presetBox.addItem (preset.name, id++);
    presetBox.setTextWhenNothingSelected ("Choose " + effectPageName (page) + " preset");
    // Box ids are the preset index plus one, so -1 becomes 0, which selects nothing. Without a
    // notification presetChosen does not run, and a page change applies no preset.
    presetBox.setSelectedId (chosenPreset[(size_t) page] + 1, juce::dontSendNotification);

    showStages();
    repaint();
}

// The page's knob values in table order, then its switch, then its type if it has one. The timer
// compares two such lists position by position, so the order must stay the same between calls.
std::vector<float> EffectsPanel::pageValues() const
{
    std::vector<float> values;
    for (const auto& knob : knobs)
        if (knob.row.effectPage() == page)
            values.push_back (instrument.parameterValue (knob.row.id));
    values.push_back (instrument.parameterValue (effectEnableId (page)));
    if (effectTypeId (page).isNotEmpty())
        values.push_back (instrument.parameterValue (effectTypeId (page)));
    return values;
}

void EffectsPanel::presetChosen()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;
    // Lives until the method returns, so it spans the whole preset change.
    const EditHistory::ScopedStep step (instrument.editHistory(), effectPageName (page) + " preset");
    instrument.applyEffectPreset (page, id - 1);
    chosenPreset[(size_t) page] = id - 1;
    // Read back after the preset is applied, so the timer compares against the values the
    // parameters really hold.
    presetSnapshot[(size_t) page] = pageValues();
}

void EffectsPanel::timerCallback()
{
    // Clamped as in selectPage; an out-of-range value would otherwise differ from `page` on every
    // tick and select the page again each time.
    const int stored = juce::jlimit (0, numEffectPages - 1, instrument.effectEditorPage.load());
    if (stored != page)
    {
        selectPage (stored);
        return;
    }

    if (page == delayPage)
        for (auto& knob : knobs)
            if (knob.row.lane == effectRow::delayTime)
                knob.slider->setEnabled (instrument.parameterValue ("delaySync") < 0.5f);

    showStages();

    if (chosenPreset[(size_t) page] >= 0)
    {
        const auto now = pageValues();
        const auto& then = presetSnapshot[(size_t) page];
        bool same = now.size() == then.size();
        // The tolerance absorbs rounding: 0.5004 against 0.5000 still matches, 0.5020 does not.
        for (size_t k = 0; same && k < now.size(); ++k)
            same = std::abs (now[k] - then[k]) <= 0.001f;
        if (! same)
        {
            // Forgetting the choice ends the comparison until a preset is chosen again, so turning
            // the controls back by hand does not bring the preset's name back.
            chosenPreset[(size_t) page] = -1;
            presetBox.setSelectedId (0, juce::dontSendNotification);
            presetBox.setTextWhenNothingSelected ("Custom settings");
        }
    }
}

bool EffectsPanel::isMixedOut (int p) const
{
    if (instrument.parameterValue (effectEnableId (p)) < 0.5f)
        return false;
    for (const auto& row : effectParameterTable())
        if (row.effectPage() == p && juce::String (row.label) == "Dry / Wet")
            return juce::roundToInt (instrument.parameterValue (row.id)) == 0; // reads "0 %"
    return false; // the output page's switch is the limiter, whatever the effects' mix
}

bool EffectsPanel::shapesSound (int p) const
{
    return instrument.parameterValue (effectEnableId (p)) >= 0.5f && ! isMixedOut (p);
}

void EffectsPanel::showStages()
{
    for (int i = 0; i < numEffectPages; ++i)
    {
        const int stage = shapesSound (i) ? 1 : 2;
        // This runs on the timer, so a tab's alpha is set only when its state changes. The initial
        // 0 matches neither state, which makes the first call set every tab.
        if (shownStage[(size_t) i] != stage)
        {
            shownStage[(size_t) i] = stage;
            tabs[(size_t) i].setAlpha (stage == 1 ? 1.0f : 0.5f);
        }
    }

    // One state, said once: a stage switched on with its Dry / Wet at 0 % says so in its switch
    // ("Wet 0 %") instead of "Enabled"; the knobs of a stage that does not shape the sound are
    // dimmed (its Dry / Wet stays bright while it is the reason).
    const bool mixedOut = isMixedOut (page), on = instrument.parameterValue (effectEnableId (page)) >= 0.5f;
    pageSwitch.setAlpha (mixedOut ? 0.5f : 1.0f);
    pageSwitch.setButtonText (page == outputPage ? "Limiter" : (mixedOut ? "Wet 0 %" : "Enabled"));
    pageSwitch.setTooltip (mixedOut ? "Dry / Wet is 0 %: this stage is switched on but does not shape the sound. Turn "
                                      "Dry / Wet up to hear it."
                                    : juce::String());
    for (auto& knob : knobs)
        if (knob.row.effectPage() == page)
        {
            const bool isMix = juce::String (knob.row.label) == "Dry / Wet";
            // Switched off, all knobs of the page are dimmed, Dry / Wet included; switched on at 0
            // %, all but Dry / Wet. The output page's knobs are never dimmed.
            const bool dim = page != outputPage && (! on || (mixedOut && ! isMix));
            knob.slider->setAlpha (dim ? 0.45f : 1.0f);
            knob.caption->setAlpha (dim ? 0.45f : 1.0f);
        }
}

void EffectsPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (panelBackground);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (panelOutline);
    // Half a pixel inwards, so the one-pixel line lies wholly inside the component instead of
    // being clipped at its edge.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);

    HandpanLook::drawCardTitle (g, *this, "03", "Studio effects", { 18, 12, 300, 28 });
}
} // namespace handpan
