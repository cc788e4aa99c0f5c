/*
 * Drives a real effects panel on top of a harness processor and checks that controls, parameters
 * and printed values stay in step. The first test exercises the text conversion alone; the others
 * use a fixture that builds a processor and a panel, then finds controls by component id. Edits
 * made through a control reach the processor with synchronous notifications, while changes made on
 * the processor reach the panel when a test calls timerCallback by hand, so no message loop has to
 * run. The page on show is shared through effectEditorPage, an atomic in the processor that can
 * outlive a panel and travels with the saved state.
 */
#include "ProcessorHarness.h"
#include "MouseEvents.h"
#include "editor/EffectsPanel.h"
#include "editor/HandpanLook.h"
#include "effects/EffectPresets.h"
#include "parameters/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
// Looks at direct children only, visible or not. Both the id and the type must match: a child with
// the right id but another type is passed over, and the result is null when nothing fits.
template <typename T = juce::Component>
T* findById (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
        if (child->getComponentID() == id)
            if (auto* typed = dynamic_cast<T*> (child))
                return typed;
    return nullptr;
}

const ParameterInfo& row (int index) { return effectParameterTable()[(size_t) index]; }

// Each test gets its own processor and panel, so parameter values and preset choices do not leak
// from one test into the next.
struct EffectsPanelTest : ::testing::Test
{
    void SetUp() override
    {
        panel = std::make_unique<EffectsPanel> (h.processor);
        panel->setLookAndFeel (&look);
    }
    // JUCE asserts when a LookAndFeel is destroyed while a component still refers to it, so the
    // panel lets go of it first.
    void TearDown() override { panel->setLookAndFeel (nullptr); }

    // Searches again on each call, so it also reaches knobs of hidden pages and keeps working
    // after a test has replaced the panel.
    juce::Slider& knob (const juce::String& id)
    {
        auto* slider = findById<juce::Slider> (*panel, id);
        EXPECT_NE (slider, nullptr) << id;
        return *slider;
    }
    juce::ComboBox& presetBox() { return *findById<juce::ComboBox> (*panel, "fx-preset"); }
    juce::ToggleButton& pageSwitch() { return *findById<juce::ToggleButton> (*panel, "fx-enabled"); }
    juce::TextButton& tab (int page) { return *findById<juce::TextButton> (*panel, "fx-tab-" + juce::String (page)); }

    // Captions are matched by place: 2 pixels left of and 17 above the knob, so a knob at (16,
    // 139) has its caption at (14, 122). Visibility must agree as well, because pages with the
    // same number of columns put their knobs in the same spots.
    juce::Label* captionOf (const juce::Slider& slider)
    {
        for (auto* c : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                if (label->isVisible() == slider.isVisible() && label->getY() == slider.getY() - 17
                    && label->getX() == slider.getX() - 2)
                    return label;
        return nullptr;
    }

    // Leaves a PNG in the working directory for a person to look at; nothing is asserted about it.
    // The old file is deleted first because a FileOutputStream appends to an existing file.
    void savePicture (const juce::String& name)
    {
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Members are destroyed in reverse order, so the panel goes before the look and the processor
    // it was built on. Keep the panel last.
    ProcessorHarness h;
    HandpanLook look;
    std::unique_ptr<EffectsPanel> panel;
};
} // namespace

// Covers both directions, then the round trip. The round trip allows 0.51 because many texts round
// to whole units, as 30.4 printing as "30 %" does; the high cut gets 0.1, measured in knob
// position and not in hertz.
TEST (EffectValueText, PrintsAndReadsEachUnit)
{
    struct Case
    {
        int row;
        double value;
        const char* text;
    };
    // The pairs sit on the points where the format changes: 999 Hz against 1.00 kHz, 350 ms
    // against 352.5 ms, and 5.0 ms against 12 ms. The high cut value is a position from 0 to 100
    // and prints as 1200 * 16^(position / 100) Hz, so 50 gives 1200 * 4 = 4.80 kHz.
    for (const auto c : { Case { effectRow::delayMix, 30.4, "30 %" }, Case { effectRow::balance, -100.0, "-100 %" },
                          Case { effectRow::compThreshold, -24.0, "-24.0 dB" },
                          Case { effectRow::limiterCeiling, -0.7, "-0.7 dB" }, Case { effectRow::modRate, 0.32, "0.32 Hz" },
                          Case { effectRow::lowCut, 35.0, "35 Hz" }, Case { effectRow::bassFrequency, 352.5, "352.5 Hz" },
                          Case { effectRow::driveTone, 2500.0, "2.50 kHz" }, Case { effectRow::delayHigh, 999.0, "999 Hz" },
                          Case { effectRow::delayHigh, 1000.0, "1.00 kHz" }, Case { effectRow::delayTime, 350.0, "350 ms" },
                          Case { effectRow::delayTime, 352.5, "352.5 ms" }, Case { effectRow::compAttack, 5.0, "5.0 ms" },
                          Case { effectRow::compAttack, 12.0, "12 ms" }, Case { effectRow::reverbDecay, 1.8, "1.80 s" },
                          Case { effectRow::compRatio, 6.0, "6.0:1" }, Case { effectRow::highCut, 0.0, "1.20 kHz" },
                          Case { effectRow::highCut, 100.0, "19.20 kHz" }, Case { effectRow::highCut, 50.0, "4.80 kHz" } })
        EXPECT_EQ (knobText (row (c.row).unit, c.value), c.text) << row (c.row).id << " " << c.value;

    // Inverse of the high cut curve: 2500 / 1200 is about 2.083, and its logarithm over that of 16
    // puts the knob near position 26.5.
    const double position2500 = 100.0 * std::log (2500.0 / 1200.0) / std::log (16.0);
    struct Typed
    {
        int row;
        const char* text;
        double value;
    };
    // Reading ignores letter case and surrounding space. High cut texts are frequencies that
    // become positions: 100 Hz lies below the range and gives 0, 40 kHz lies above it and gives
    // 100, and a bare 4800 counts as hertz.
    for (const auto c : { Typed { effectRow::driveTone, "2.5 kHz", 2500.0 }, Typed { effectRow::driveTone, "2.5 KHZ", 2500.0 },
                          Typed { effectRow::delayLow, "2.5khz", 2500.0 }, Typed { effectRow::delayTime, " 420 ms", 420.0 },
                          Typed { effectRow::compRatio, "4.0:1", 4.0 }, Typed { effectRow::limiterCeiling, "-3 dB", -3.0 },
                          Typed { effectRow::highCut, "2.5 kHz", position2500 },
                          Typed { effectRow::highCut, "2.5 kHZ", position2500 }, Typed { effectRow::highCut, "100 Hz", 0.0 },
                          Typed { effectRow::highCut, "40 kHz", 100.0 }, Typed { effectRow::highCut, "4800", 50.0 } })
        EXPECT_NEAR (textValue (row (c.row).unit, c.text, TextStyle::knob), c.value, 1e-9) << row (c.row).id << " " << c.text;

    // Whatever a knob prints reads back to (nearly) the same value.
    for (const auto& r : effectParameterTable())
        for (const double value : { (double) r.minimum, (double) r.defaultValue, (double) r.maximum })
            EXPECT_NEAR (textValue (r.unit, knobText (r.unit, value), TextStyle::knob), value,
                         r.unit == ValueUnit::highCut ? 0.1 : 0.51)
                << r.id << " " << value;
}

TEST_F (EffectsPanelTest, KnobsCarryTheirNamesTipsAndHomes)
{
    EXPECT_EQ (panel->getComponentID(), "effects");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 470, 326));

    auto& time = knob ("delayTime");
    EXPECT_EQ (time.getName(), "Delay Time");
    EXPECT_EQ (time.getTooltip(), "Delay / Time. 40 ms to 1500 ms. Double-click restores 350 ms.");
    // The parameter runs from 0 to 100, yet the tip speaks in frequencies: the ends are 1.20 and
    // 19.20 kHz, and 13.77 kHz corresponds to a position of about 88.
    EXPECT_EQ (knob ("tone").getTooltip(), "Tone / High cut. 1.20 kHz to 19.20 kHz. Double-click restores 13.77 kHz.");
    for (const char* wet : { "toneMix", "reverb", "fxMix" })
        EXPECT_EQ (knob (wet).getTooltip(), "0%: dry input. 100%: processed signal only. Intermediate values blend the two "
                                            "with smoothed, latency-aligned levels.");
    EXPECT_TRUE (knob ("delayTime").isTextBoxEditable());
    EXPECT_FLOAT_EQ ((float) knob ("delayTime").getRotaryParameters().startAngleRadians, 1.22f * juce::MathConstants<float>::pi);

    int shown = 0;
    for (const auto& r : effectParameterTable())
    {
        auto& slider = knob (r.id);
        auto* parameter = h.processor.parameterTree().getParameter (r.id);
        // The default passes through the normalised 0 to 1 range as a float, so the tolerance
        // grows with its size: 350 ms allows 0.035, while defaults of 1 or less allow 0.0001.
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()),
                     1e-4 * std::max (1.0f, std::abs (r.defaultValue)))
            << r.id;
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), knobText (r.unit, h.processor.parameterValue (r.id))) << r.id;
        // Only the shown page is checked for captions, since a position match on hidden pages
        // could pick another page's label.
        if (slider.isVisible())
        {
            ++shown;
            auto* caption = captionOf (slider);
            ASSERT_NE (caption, nullptr) << r.id;
            EXPECT_EQ (caption->getText(), r.label);
            EXPECT_EQ (caption->findColour (juce::Label::textColourId),
                       juce::Colour (juce::String (r.label).contains ("Wet") ? HandpanLook::accent : HandpanLook::text));
        }
    }
    EXPECT_EQ (shown, 8) << "a new processor opens on the reverb page";
    EXPECT_EQ (panel->currentPage(), reverbPage);

    // Double-click and Alt-click bring a knob's parameter home.
    const auto click = handpan::testing::clickSlider;
    // Both values are moved away from their defaults first, otherwise a click that does nothing
    // would pass.
    h.processor.setParameterValue ("reverbDecay", 7.0f);
    h.processor.setParameterValue ("room", 90.0f);
    click (knob ("reverbDecay"), juce::ModifierKeys::leftButtonModifier, 2);
    click (knob ("room"), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), 1);
    EXPECT_NEAR (h.processor.parameterValue ("reverbDecay"), 1.2f, 1e-4f) << "the first factory sound's decay";
    EXPECT_NEAR (h.processor.parameterValue ("room"), 40.0f, 1e-4f);

    // Typed kHz texts reach the parameter; on the tone page the high cut takes the matching position.
    auto type = [&] (const char* id, const char* text) {
        // Follows the path of typed text: the slider parses it, then takes the value. The
        // synchronous notification means the parameter has changed when the call returns.
        knob (id).setValue (knob (id).getValueFromText (text), juce::sendNotificationSync);
    };
    type ("reverbHigh", "2.5 KHz");
    EXPECT_NEAR (h.processor.parameterValue ("reverbHigh"), 2500.0f, 0.5f);
    type ("tone", "2.5 kHz");
    // The parameter holds a position near 26.5, so it is turned back into hertz before the
    // comparison.
    EXPECT_NEAR (1200.0 * std::pow (16.0, h.processor.parameterValue ("tone") / 100.0), 2500.0, 1.0);
    EXPECT_EQ (knob ("tone").getTextFromValue (knob ("tone").getValue()), "2.50 kHz");
}

TEST_F (EffectsPanelTest, EachTabLaysOutItsPage)
{
    for (int page = 0; page < numEffectPages; ++page)
    {
        // Calling the handler directly switches the page at once, with no mouse event to deliver.
        tab (page).onClick();
        EXPECT_EQ (panel->currentPage(), page);
        EXPECT_EQ (h.processor.effectEditorPage.load(), page);
        for (int other = 0; other < numEffectPages; ++other)
            EXPECT_EQ (tab (other).getToggleState(), other == page);
        EXPECT_EQ (tab (page).getButtonText(), effectPageName (page));
        EXPECT_EQ (tab (page).getBounds(), juce::Rectangle<int> (16 + 63 * page, 47, 60, 30));

        // Two rows of knobs: 6 in three columns, 8 in four.
        int count = 0;
        for (const auto& r : effectParameterTable())
            count += r.effectPage() == page ? 1 : 0;
        // An odd count would round up to the wider row. Integer division then gives 8 knobs 4
        // columns of (446 - 32) / 4 = 103 pixels, and 6 knobs 3 columns of (446 - 24) / 3 = 140.
        const int columns = (count + 1) / 2, width = (446 - 8 * columns) / columns;
        int i = 0;
        for (const auto& r : effectParameterTable())
        {
            auto& slider = knob (r.id);
            EXPECT_EQ (slider.isVisible(), r.effectPage() == page) << r.id;
            if (r.effectPage() != page)
                continue;
            // Slots fill row by row in table order. With four columns, i = 5 is column 1 of the
            // second row: x is 16 + 111 = 127 and y is 139 + 98 = 237.
            const int x = (i % columns) * (width + 8), y = 139 + 98 * (i / columns);
            EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (16 + x, y, width, 80)) << r.id;
            EXPECT_EQ (slider.getTextBoxWidth(), width - 4);
            ++i;
        }
        EXPECT_EQ (i, count);

        EXPECT_EQ (pageSwitch().getButtonText(),
                   page == outputPage ? "Limiter" : (panel->isMixedOut (page) ? "Wet 0 %" : "Enabled"));
        EXPECT_EQ (pageSwitch().getToggleState(), h.processor.parameterValue (effectEnableId (page)) > 0.5f);

        auto& presets = presetBox();
        const auto choices = effectTypeChoices (page);
        auto* type = findById<juce::ComboBox> (*panel, effectTypeId (page));
        // A page without type choices gives the preset box the full width; otherwise it narrows to
        // leave room for the type box.
        EXPECT_EQ (presets.getWidth(), choices.isEmpty() ? 438 : 266) << page;
        if (! choices.isEmpty())
        {
            ASSERT_NE (type, nullptr);
            EXPECT_TRUE (type->isVisible());
            EXPECT_EQ (type->getNumItems(), choices.size());
            EXPECT_EQ (type->getText(), choices[juce::roundToInt (h.processor.parameterValue (effectTypeId (page)))]);
        }
        EXPECT_EQ (presets.getNumItems(), (int) effectPresets (page).size());
        // Id 0 is a ComboBox's "nothing selected", which is why the prompt text shows.
        EXPECT_EQ (presets.getSelectedId(), 0);
        EXPECT_EQ (presets.getTextWhenNothingSelected(), "Choose " + effectPageName (page) + " preset");
        savePicture ("effects-page" + juce::String (page) + ".png");
    }

    // The switch of the shown page drives that page's parameter only.
    tab (compPage).onClick();
    // Flips whatever the current value is, so the check does not depend on the default.
    const bool before = h.processor.parameterValue ("compOn") > 0.5f;
    pageSwitch().setToggleState (! before, juce::sendNotificationSync);
    EXPECT_EQ (h.processor.parameterValue ("compOn") > 0.5f, ! before);
    tab (tonePage).onClick();
    EXPECT_EQ (pageSwitch().getToggleState(), h.processor.parameterValue ("toneOn") > 0.5f);
    EXPECT_EQ (h.processor.parameterValue ("compOn") > 0.5f, ! before);
}

TEST_F (EffectsPanelTest, PresetsApplyThenTurnCustomOnAnEdit)
{
    tab (delayPage).onClick();
    auto& presets = presetBox();
    const auto& list = effectPresets (delayPage);
    int dotted = 0;
    // Item ids are the list index plus one, because 0 is reserved for no selection. A result of 0
    // therefore means the name was not found.
    for (int k = 0; k < (int) list.size(); ++k)
        if (list[(size_t) k].name == "Dotted ping-pong")
            dotted = k + 1;
    ASSERT_GT (dotted, 0);

    presets.setSelectedId (dotted, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("delay"), 30.0f);
    auto* timing = findById<juce::ComboBox> (*panel, "delaySync");
    ASSERT_NE (timing, nullptr);
    EXPECT_EQ (timing->getText(), "1/8 dotted");
    // The tick refreshes the enabled state and compares the page with the chosen preset, so both
    // are checked after it.
    panel->timerCallback();
    EXPECT_FALSE (knob ("delayTime").isEnabled()) << "a beat division greys out the free time";
    EXPECT_EQ (presets.getSelectedId(), dotted) << "the preset's own values are not an edit";

    // Any control of the page, the switch or the timing box makes it custom within one tick.
    struct Edit
    {
        const char* id;
        float value;
    };
    // Each pass starts from the preset, leaving one edit as the only difference. The timing edit
    // comes last because its value 0 selects free time, which the check after the loop relies on.
    for (const auto e : { Edit { "feedback", 10.0f }, Edit { "delayOn", 0.0f }, Edit { "delaySync", 0.0f } })
    {
        presets.setSelectedId (dotted, juce::sendNotificationSync);
        panel->timerCallback();
        EXPECT_EQ (presets.getSelectedId(), dotted);
        h.processor.setParameterValue (e.id, e.value);
        panel->timerCallback();
        EXPECT_EQ (presets.getSelectedId(), 0) << e.id;
        EXPECT_EQ (presets.getTextWhenNothingSelected(), "Custom settings");
    }
    EXPECT_TRUE (knob ("delayTime").isEnabled()) << "free time is editable again";

    // Choosing it again re-applies it; other pages are untouched.
    h.processor.setParameterValue ("reverb", 77.0f);
    // The last edit left the box at 0, so this selection is a change and notifies; setting an id
    // that is already selected would not.
    presets.setSelectedId (dotted, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("feedback"), 40.0f);
    EXPECT_NEAR (h.processor.parameterValue ("delaySync"), 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ (h.processor.parameterValue ("reverb"), 77.0f);
    savePicture ("effects-delay-preset.png");

    // The chosen preset is kept per page while the panel lives, and a new panel starts afresh.
    tab (reverbPage).onClick();
    EXPECT_EQ (presets.getSelectedId(), 0);
    tab (delayPage).onClick();
    EXPECT_EQ (presets.getSelectedId(), dotted);
    // The old panel must release the look before it is replaced. The page survives because it
    // lives in the processor, while the preset choice belonged to the panel and is lost.
    panel->setLookAndFeel (nullptr);
    panel = std::make_unique<EffectsPanel> (h.processor);
    EXPECT_EQ (panel->currentPage(), delayPage);
    // The box is looked up again because the earlier reference pointed into the destroyed panel.
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getTextWhenNothingSelected(), "Choose Delay preset");
}

TEST_F (EffectsPanelTest, FollowsThePageOfARecalledState)
{
    h.processor.effectEditorPage.store (drivePage);
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);

    // Moves away from the saved page, so that only the recalled state can bring the drive page
    // back.
    tab (modPage).onClick();
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    panel->timerCallback();
    EXPECT_EQ (panel->currentPage(), drivePage);
    EXPECT_TRUE (tab (drivePage).getToggleState());
    EXPECT_TRUE (knob ("driveGain").isVisible());
    EXPECT_FALSE (knob ("chorus").isVisible());

    // A stored page outside the range shows the page at the nearer end: 9 lands on the output page
    // and -4 on the tone page.
    for (const auto& c : { std::pair { 9, outputPage }, std::pair { -4, tonePage } })
    {
        h.processor.effectEditorPage.store (c.first);
        panel->timerCallback();
        EXPECT_EQ (panel->currentPage(), c.second) << c.first;
    }
}

TEST_F (EffectsPanelTest, StagesThatDoNotShapeTheSoundLookInactive)
{
    // page, its switch, its Dry / Wet, the Dry / Wet set, expectation
    struct Case
    {
        int page;
        const char* on;
        const char* mix;
        float enable, wet;
        bool shapes, mixedOut;
    };
    // Mixed out means the stage is on but its Dry / Wet reads 0 %, so 0.4 counts too. The output
    // page is the exception: its limiter acts even with the mix at zero.
    for (const auto c : { Case { drivePage, "driveOn", "driveMix", 1.0f, 0.0f, false, true },
                          Case { drivePage, "driveOn", "driveMix", 1.0f, 0.4f, false, true }, // still reads 0 %
                          Case { drivePage, "driveOn", "driveMix", 1.0f, 30.0f, true, false },
                          Case { drivePage, "driveOn", "driveMix", 0.0f, 30.0f, false, false }, // off: the switch says so
                          Case { reverbPage, "reverbOn", "reverb", 1.0f, 0.0f, false, true },
                          Case { outputPage, "limiterOn", "fxMix", 1.0f, 0.0f, true, false } }) // the limiter still works
    {
        SCOPED_TRACE (c.mix);
        h.processor.setParameterValue (c.on, c.enable);
        h.processor.setParameterValue (c.mix, c.wet);
        panel->selectPage (c.page);
        panel->timerCallback();
        EXPECT_EQ (panel->shapesSound (c.page), c.shapes);
        EXPECT_EQ (panel->isMixedOut (c.page), c.mixedOut);
        EXPECT_NEAR (tab (c.page).getAlpha(), c.shapes ? 1.0f : 0.5f, 0.01f) << "the tab shows it on every page";
        // The tab dims for a stage that is off or mixed out, but the switch dims only when mixed
        // out, since its unticked box already shows that the stage is off.
        EXPECT_NEAR (pageSwitch().getAlpha(), c.mixedOut ? 0.5f : 1.0f, 0.01f);
        EXPECT_EQ (pageSwitch().getToggleState(), c.enable > 0.5f) << "the switch still shows the parameter";
        if (c.wet < 0.5f && c.page == drivePage)
            savePicture ("effects-mixed-out.png");
    }

    // One state said once: the switch reads what the stage does, and the knobs of a stage that
    // does not shape the sound are dimmed (the Dry / Wet that mixes it out stays bright).
    panel->selectPage (drivePage);
    const auto alphaOf = [&] (const char* id) { return knob (id).getAlpha(); };
    struct State
    {
        float enable, wet;
        const char* text;
        float drive, mix;
    };
    // With the wet level at 0 the gain knob dims to 0.45, but the mix knob stays bright because
    // raising it brings the stage back. With the stage off both dim, and the text stays "Enabled"
    // beside an unticked box.
    for (const auto st : { State { 1.0f, 0.0f, "Wet 0 %", 0.45f, 1.0f }, State { 1.0f, 50.0f, "Enabled", 1.0f, 1.0f },
                           State { 0.0f, 50.0f, "Enabled", 0.45f, 0.45f } })
    {
        h.processor.setParameterValue ("driveOn", st.enable);
        h.processor.setParameterValue ("driveMix", st.wet);
        panel->timerCallback();
        EXPECT_EQ (pageSwitch().getButtonText(), st.text) << st.enable << " " << st.wet;
        EXPECT_NEAR (alphaOf ("driveGain"), st.drive, 0.01f) << st.enable << " " << st.wet;
        EXPECT_NEAR (alphaOf ("driveMix"), st.mix, 0.01f) << st.enable << " " << st.wet;
    }
    panel->selectPage (outputPage);
    // The output page keeps its own label even when the limiter is off.
    h.processor.setParameterValue ("limiterOn", 0.0f);
    panel->timerCallback();
    EXPECT_EQ (pageSwitch().getButtonText(), "Limiter");
}
