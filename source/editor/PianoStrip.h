#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/UiEvent.h"

#include <array>

namespace handpan
{
class HandpanProcessor;

/** The small piano keyboard along the bottom of the editor: it marks the keys the instrument
    answers in the current play mode, lights the keys that sound, and plays with the mouse (a
    tone field in the Notes modes, a chord key in Chord keys mode). */
class PianoStrip : public juce::Component
{
public:
    explicit PianoStrip (HandpanProcessor& processor);
    /** Lets go of a key still held by the mouse, so that closing the editor leaves no hanging note. */
    ~PianoStrip() override;

    /** Chooses the keys shown for the current mode and lays them out over the component's size. */
    void layout();
    /** The MIDI key under the point (black keys first), -1 when none. */
    int keyAt (juce::Point<float> point) const;
    /** The tone field a key strikes in the Notes modes, -1 when none. */
    int field (int key) const;

    int firstShownKey() const noexcept { return firstKey; }
    int shownKeyCount() const noexcept { return keyCount; }
    /** The rectangle of a shown key, empty for a key outside the strip. */
    juce::Rectangle<float> keyBounds (int key) const;

    /** Where a key's note name and a field key's dot are drawn; they never overlap. */
    juce::Rectangle<float> labelBounds (int key) const;
    juce::Rectangle<float> dotBounds (int key) const;

    static bool isBlackKey (int key) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

protected:
    /** Hands one event to the processor's editor queue. */
    virtual void post (const UiEvent& event);

private:
    void press (int key, float y);
    /** A field sounds this note now. */
    bool soundsNow (int key) const;
    void releasePressed();

    HandpanProcessor& instrument;
    std::array<juce::Rectangle<float>, 128> keys {};
    int firstKey = 48;
    int keyCount = 36;
    int pressedKey = -1;
    bool pressedAsMidi = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoStrip)
};
} // namespace handpan
