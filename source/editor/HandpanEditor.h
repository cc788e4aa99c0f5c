#pragma once

#include "editor/EffectsPanel.h"
#include "editor/GroovePanel.h"
#include "editor/HandpanLook.h"
#include "editor/HarmonyPanel.h"
#include "editor/InstrumentAbout.h"
#include "editor/OutputMeter.h"
#include "editor/PanSurface.h"
#include "editor/ParameterMenu.h"
#include "editor/PianoStrip.h"
#include "editor/PresetBar.h"
#include "editor/TuningPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace handpan
{
class HandpanProcessor;

/** The plug-in window. Everything sits on a fixed 1180 x 960 design surface that is scaled as a
    whole into the window: the header with the phrase, stop, preset bar and meter, the playing
    surface, the performance card with its four pages, the effects, the chord library and the key
    strip. The computer keys A S D F G H J K L strike the nine fields, Space plays the phrase and
    Escape stops everything. A 25 Hz timer keeps the window in step with the processor and
    repaints only what changed. */
class HandpanEditor : public juce::AudioProcessorEditor, private juce::Timer, private juce::FocusChangeListener
{
public:
    static constexpr int designWidth = 1180, designHeight = 960;
    /** The smallest window: the design's proportions at a height that fits a 768-pixel screen. */
    static constexpr int minimumHeight = 600, minimumWidth = (designWidth * minimumHeight + designHeight - 1) / designHeight;
    /** The least height of any text in the window, in screen pixels. */
    static constexpr float smallestTextOnScreen = 9.0f;

    explicit HandpanEditor (HandpanProcessor& processor);
    ~HandpanEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;

    /** One tick of the window's 25 Hz refresh. */
    void timerCallback() override;

    /** Shows performance page 0..3 (clamped) and remembers it in the processor. */
    void showPage (int page);
    int currentPage() const noexcept { return page; }

    /** Opens or closes the "Grooves" page over the instrument's panels. */
    void showGrooves (bool show);
    GroovePanel& groovePage() noexcept { return grooves; }

    /** The text a dial of this parameter shows for a plain value. */
    static juce::String dialText (const juce::String& paramId, double value);
    /** The MIDI note of a typed note name ("D#1", "Eb1", "c-1"), -1 when the text is none. */
    static int noteFromName (const juce::String& text);
    /** The meter's reading of a linear output level: decibels with one decimal, or "-inf", and "dB". */
    static juce::String meterText (float level);
    /** The width of the meter's bar, 0..61 pixels over -48..0 dB. */
    static int meterBarWidth (float level);
    /** The status line under the surface for the current settings. */
    juce::String statusText() const;

    /** Undoes or redoes one step of the edits (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y, and the header's
        two buttons); false when there is nothing to do. */
    bool undo();
    bool redo();

    /** The ring that shows which control has the keys: it follows the keyboard focus over every
        control of the window (text fields show their own caret and outline). */
    struct FocusRing : juce::Component
    {
        FocusRing();
        /** Surrounds the target, in the coordinates of the ring's parent; null hides the ring. */
        void follow (juce::Component* target);
        juce::Component* target() const noexcept { return followed.getComponent(); }
        void paint (juce::Graphics& g) override;

    private:
        juce::Component::SafePointer<juce::Component> followed;
    };
    FocusRing& focusRing() noexcept { return focusOutline; }

private:
    struct Dial
    {
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::Label> caption;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        int page = 0;

        ~Dial()
        {
            attachment.reset();
            caption.reset();
            slider.reset();
        }
    };

    /** A toggle that tells a click of the user from its parameter moving it: the parameter
        attachment also reports its updates as clicks, after the parameter has taken the value. */
    struct UserToggle : MenuToggle
    {
        explicit UserToggle (const juce::String& buttonText) : MenuToggle (buttonText) {}
        using juce::ToggleButton::clicked;
        std::function<float()> parameterValue;
        bool clickedByUser = false;

        void clicked() override { clickedByUser = parameterValue == nullptr || getToggleState() != (parameterValue() > 0.5f); }
    };

    void addDial (const juce::String& paramId, const juce::String& caption, int dialPage, int x, int y, int w, int h);
    // The header and the pages of the performance card (HandpanEditorPages.cpp).
    void buildHeader();
    void buildPlayingPage();
    void buildMidiPage();
    void buildArpeggiatorPage();
    void attachCombo (MenuCombo& box, const char* id);
    void attachButton (MenuToggle& button, const char* id);
    /** Repaints the picture as a whole where the tuning, the mapping or the chord changed, or only
        its status strip. */
    void repaintPicture (bool chordKeysPlay);
    /** Repaints the fields, the Gu spot and the knocks whose glow moved. */
    void repaintGlows();
    /** Where the performance card stands on the design surface. */
    static juce::Rectangle<int> performanceArea() { return { 670, 105, 486, 238 }; }
    /** Adds a control to the performance card at its place. */
    void place (juce::Component& c, int x, int y, int w, int h);
    Dial* findDial (const juce::String& paramId) const;
    void choosePerformancePreset();
    /** The Gu and knock keys of the MIDI page, or under Pads mapping the keys above the pads. */
    void showStrokeKeys();
    /** The stroke box's choice: sets "Stroke" and the stroke that plays, also where a key switch
        moved it away from the parameter's value. */
    void chooseStroke (int stroke);
    void checkPerformancePreset();
    void postKeyStrike (int field);
    void releaseHeldKeys (bool onlyReleased);
    void updateUndoButtons();
    /** The MIDI page's list of learnt controllers, and the status line while learning. */
    void showLearntControllers();
    /** A text box that closes (a dial's typed value) leaves the keys with no one: they come back
        to the window, so that A to L play again. */
    void globalFocusChanged (juce::Component* focused) override;
    static float decibels (float level);

    HandpanProcessor& instrument;
    HandpanLook look;
    juce::Component contentArea, performanceCard;

    PanSurface surface;
    PianoStrip pianoStrip;
    EffectsPanel effects;
    HarmonyPanel harmony;
    TuningPanel tuning;
    PresetBar presetBar;
    InstrumentAbout about;
    OutputMeter meter;
    juce::Label learntControllers;
    int cachedLearnRevision = -1;
    bool remembersSize = false; // from the end of construction on
    FocusRing focusOutline;
    GroovePanel grooves;
    juce::TextButton groovesButton { "Grooves" };

    MenuCombo mappingBox, velocityBox, midiPlayBox, patternBox, rateBox, strokeBox;
    juce::ComboBox performanceBox;
    juce::Label midiLabel { {}, "MIDI mode / note mapping" };
    juce::Label padStrokeKeys;
    juce::TextButton phraseButton { "Play phrase" }, stopButton { "Stop" };
    std::array<juce::TextButton, 4> tabs;
    juce::TextButton undoButton { "Undo" }, redoButton { "Redo" };
    UserToggle autoArpToggle { "Auto arp" };
    MenuToggle holdToggle { "Hold" }, smoothToggle { "Smooth changes" }, ringToggle { "Let ring" };

    std::vector<std::unique_ptr<Dial>> dials;
    std::vector<std::unique_ptr<juce::ComboBoxParameterAttachment>> comboAttachments;
    std::unique_ptr<juce::ParameterAttachment> strokeAttachment;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;

    // What the timer last saw.
    std::array<int, 9> cachedNotes {};
    int cachedTranspose = -100;
    juce::String cachedTuningName;
    int cachedChordKeys = -1, cachedMapping = -1, cachedBase = -1, cachedChordKey = -1;
    int cachedChordRoot = -1, cachedChordQuality = -1;
    std::array<int, 9> cachedActivity {}, cachedSounding {};
    int cachedGuActivity = 0;
    std::array<int, 2> cachedKnockActivity {};
    int cachedStroke = -1;

    int page = 0;
    std::array<float, 11> presetValues {};
    bool presetApplied = false;
    std::array<bool, 9> keyHeld {};
    std::array<int, 9> heldNotes {};

    juce::TooltipWindow tooltips { this, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanEditor)
};
} // namespace handpan
