#pragma once

#include "core/Stroke.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace handpan
{
/** How long one step of a groove is. */
enum class GrooveGrid : std::uint8_t
{
    eighth,
    sixteenth,
    eighthTriplet
};

/** How a step's strike meets the pan: the four field strokes and the ghost, a very soft tone. */
enum class GrooveStroke : std::uint8_t
{
    tone,
    slap,
    mute,
    harmonic,
    ghost
};

enum class GrooveHand : std::uint8_t
{
    right,
    left
};

enum class GrooveAccent : std::uint8_t
{
    soft,
    normal,
    accent
};

/** What a step strikes: a tone field by its place counted from the Ding (0 the Ding, 1..8 the
    ring fields from the lowest), so that a groove fits every tuning; or the Gu; or a knock. */
inline constexpr int grooveGu = 9;
inline constexpr int grooveKnock = 10;
inline constexpr int grooveTargets = 11;

/** One step: empty, or a strike with its stroke, hand, accent and chance, and optionally a flam
    (a softer grace strike of the other hand just before) or a roll (2 to 4 strikes spread over
    the step). */
struct GrooveStep
{
    bool on = false;
    std::uint8_t target = 0; // 0..8 a field's place, grooveGu, grooveKnock
    GrooveStroke stroke = GrooveStroke::tone;
    GrooveHand hand = GrooveHand::right;
    GrooveAccent accent = GrooveAccent::normal;
    std::uint8_t probability = 100; // percent, 1..100
    std::uint8_t flamMs = 0;        // 0 = none, else 15..40 ms before the strike
    std::uint8_t roll = 1;          // strikes within the step, 1..4

    bool operator== (const GrooveStep& other) const noexcept;
    bool operator!= (const GrooveStep& other) const noexcept { return ! (*this == other); }
};

/** A groove: 1 to 4 bars of 2 to 16 steps of one length, looping. A plain value that the audio
    thread copies and reads without allocating. */
struct Groove
{
    static constexpr int maxBars = 4, minStepsPerBar = 2, maxStepsPerBar = 16;
    static constexpr int maxSteps = maxBars * maxStepsPerBar;
    static constexpr int nameLength = 40;

    std::array<char, nameLength> name {}; // UTF-8, zero-terminated
    std::uint8_t bars = 1;
    std::uint8_t stepsPerBar = 8;
    GrooveGrid grid = GrooveGrid::eighth;
    std::array<GrooveStep, maxSteps> steps {};

    int stepCount() const noexcept { return bars * stepsPerBar; }
    /** Quarter notes per step: 0.5, 0.25 or 1/3. */
    double stepQuarters() const noexcept;
    double barQuarters() const noexcept { return stepQuarters() * stepsPerBar; }
    double lengthQuarters() const noexcept { return barQuarters() * bars; }
    /** True when no step strikes. */
    bool empty() const noexcept;
    /** Steps beyond the groove's length are cleared, so equal grooves compare equal. */
    void clearUnusedSteps() noexcept;
    void setName (const std::string& text) noexcept;
    std::string nameText() const { return std::string (name.data()); }
    /** A new bar count or step count keeps the steps that still fit, bar by bar. */
    void resize (int newBars, int newStepsPerBar) noexcept;

    bool operator== (const Groove& other) const noexcept;
    bool operator!= (const Groove& other) const noexcept { return ! (*this == other); }
};

/** The twelve grooves a key-switch range selects. */
inline constexpr int grooveSlots = 12;
using GrooveSet = std::array<Groove, grooveSlots>;

/** The groove as one line of text: name|bars|steps|grid|step step ...; grid is 8, 16 or 8t, and
    each step is "-" (empty) or its target (0..8, G, K) and stroke (t s m h g) followed by
    modifiers: > accent, < soft, L left hand, p<percent>, f<ms> flam, r<n> roll. */
std::string grooveText (const Groove& groove);
/** Reads the text grooveText writes; nothing for anything else (a state or preset from
    elsewhere is never trusted). */
std::optional<Groove> readGroove (const std::string& text);

/** A set of grooves as lines, one per slot (an empty slot is an empty line). */
std::string grooveSetText (const GrooveSet& set);
/** Reads up to twelve lines; a line that does not read leaves its slot empty. */
GrooveSet readGrooveSet (const std::string& text);

/** What a strike of a step sounds: the instrument's stroke and the place (field place, or the
    knock's position). */
Stroke instrumentStroke (const GrooveStep& step) noexcept;

/** The velocity of a step's main strike before the groove level and the strike strength:
    soft, normal and accent, a ghost far below them. */
float grooveVelocity (const GrooveStep& step) noexcept;
/** The grace strike of a flam and the later strikes of a roll, relative to the main strike. */
inline constexpr float flamVelocityRatio = 0.6f;
inline constexpr float rollVelocityRatio = 0.85f;
} // namespace handpan
