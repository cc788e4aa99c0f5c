/*
 * Compares, names and resizes grooves, turns them into text and back, and maps a step to the
 * stroke and velocity it plays. Writing goes from the set to one line per groove and one token per
 * step; reading takes the same path in reverse. A bad token rejects its whole groove, and a
 * rejected groove leaves its slot as a default one while the other slots are still read. Writers
 * and readers share the stroke letters and the separators (newline, bar, space), so a change to
 * the format has to be made on both sides.
 */
#include "performance/Groove.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace handpan
{
bool GrooveStep::operator== (const GrooveStep& o) const noexcept
{
    // Two empty steps are equal whatever their other fields hold; those fields have no effect and
    // are not written to text either.
    if (on != o.on)
        return false;
    return ! on
           || (target == o.target && stroke == o.stroke && hand == o.hand && accent == o.accent && probability == o.probability
               && flamMs == o.flamMs && roll == o.roll);
}

double Groove::stepQuarters() const noexcept
{
    switch (grid)
    {
        case GrooveGrid::eighth: return 0.5;
        case GrooveGrid::sixteenth: return 0.25;
        case GrooveGrid::eighthTriplet: return 1.0 / 3.0;
    }
    // Reached only when grid holds a value outside the enumerators.
    return 0.5;
}

bool Groove::empty() const noexcept
{
    // Looks no further than the groove's length, so a strike left over beyond it does not count.
    for (int i = 0; i < stepCount(); ++i)
        if (steps[(size_t) i].on)
            return false;
    return true;
}

void Groove::clearUnusedSteps() noexcept
{
    for (int i = stepCount(); i < maxSteps; ++i)
        steps[(size_t) i] = {};
}

void Groove::setName (const std::string& text) noexcept
{
    // The whole array is zeroed first and at most 39 bytes are copied, so the last byte stays zero
    // and nameText() finds its end.
    name = {};
    std::memcpy (name.data(), text.data(), std::min (text.size(), (size_t) nameLength - 1));
}

void Groove::resize (int newBars, int newStepsPerBar) noexcept
{
    newBars = std::clamp (newBars, 1, maxBars);
    newStepsPerBar = std::clamp (newStepsPerBar, minStepsPerBar, maxStepsPerBar);
    // Steps are stored without gaps between bars, so a new bar length moves all bars but the
    // first: from 8 to 6 steps per bar, the second bar's first step goes from index 8 to 6.
    // Copying into a separate array keeps a moved step from overwriting one still to be read.
    // Places without a source stay empty.
    std::array<GrooveStep, maxSteps> result {};
    for (int bar = 0; bar < newBars; ++bar)
        for (int s = 0; s < newStepsPerBar; ++s)
            if (bar < bars && s < stepsPerBar)
                result[(size_t) (bar * newStepsPerBar + s)] = steps[(size_t) (bar * stepsPerBar + s)];
    steps = result;
    // Set after the copy, because the loop needs the old bars and stepsPerBar to find the source
    // steps.
    bars = (std::uint8_t) newBars;
    stepsPerBar = (std::uint8_t) newStepsPerBar;
}

bool Groove::operator== (const Groove& o) const noexcept
{
    // The bar and step counts are compared before the steps, so the loop below covers the same
    // length in both grooves. Steps beyond that length are ignored.
    if (std::strcmp (name.data(), o.name.data()) != 0 || bars != o.bars || stepsPerBar != o.stepsPerBar || grid != o.grid)
        return false;
    for (int i = 0; i < stepCount(); ++i)
        if (steps[(size_t) i] != o.steps[(size_t) i])
            return false;
    return true;
}

//==================================================================================================
namespace
{
// In the order of GrooveStroke: stepText indexes it by the stroke and readStep turns a letter's
// place back into one, so the two must change together.
constexpr char strokeLetters[] = { 't', 's', 'm', 'h', 'g' };

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in (text);
    while (std::getline (in, part, separator))
        parts.push_back (part);
    // getline reports no empty part after a final separator, so it is added here: "a|" gives "a"
    // and "". An empty text gives no parts at all.
    if (! text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

/** A whole decimal number from min to max, nothing else. */
std::optional<int> readNumber (const std::string& text, int minimum, int maximum)
{
    // Three digits are enough for the ranges used here and keep the sum below from overflowing. A
    // missing number, as in "p" without digits, is refused too.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::string stepText (const GrooveStep& step)
{
    // Modifiers at their default are left out, which keeps lines short: field 3, slapped,
    // accented, left hand, 75 percent is "3s>Lp75", and a plain tone on the Ding is "0t".
    if (! step.on)
        return "-";
    std::string text;
    text += step.target == grooveGu ? 'G' : (step.target == grooveKnock ? 'K' : (char) ('0' + step.target));
    text += strokeLetters[(size_t) step.stroke];
    if (step.accent == GrooveAccent::accent)
        text += '>';
    if (step.accent == GrooveAccent::soft)
        text += '<';
    if (step.hand == GrooveHand::left)
        text += 'L';
    if (step.probability != 100)
        text += "p" + std::to_string (step.probability);
    if (step.flamMs != 0)
        text += "f" + std::to_string (step.flamMs);
    if (step.roll > 1)
        text += "r" + std::to_string (step.roll);
    return text;
}

std::optional<GrooveStep> readStep (const std::string& text)
{
    GrooveStep step;
    // The step is still a default one here, with on false.
    if (text == "-")
        return step;
    if (text.size() < 2)
        return std::nullopt;

    step.on = true;
    const char t = text[0];
    if (t >= '0' && t <= '8')
        step.target = (std::uint8_t) (t - '0');
    else if (t == 'G')
        step.target = grooveGu;
    else if (t == 'K')
        step.target = grooveKnock;
    else
        return std::nullopt;

    const auto* letter = std::find (std::begin (strokeLetters), std::end (strokeLetters), text[1]);
    if (letter == std::end (strokeLetters))
        return std::nullopt;
    step.stroke = (GrooveStroke) (letter - std::begin (strokeLetters));

    // Modifiers may come in any order, and a repeated one overwrites the earlier. The index moves
    // on inside the loop, since a modifier can be one character or a letter with digits.
    for (size_t i = 2; i < text.size();)
    {
        const char c = text[i++];
        if (c == '>')
            step.accent = GrooveAccent::accent;
        else if (c == '<')
            step.accent = GrooveAccent::soft;
        else if (c == 'L')
            step.hand = GrooveHand::left;
        else if (c == 'p' || c == 'f' || c == 'r')
        {
            // Takes the run of digits after the letter: in "p75r2" the first run is "75", and
            // parsing goes on at "r".
            size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            const auto digits = text.substr (i, end - i);
            i = end;
            // The ranges leave out the defaults that stepText never writes: "f0" and "r1" are
            // refused, not read as no flam and a single strike.
            const auto number = c == 'p' ? readNumber (digits, 1, 100)
                                         : (c == 'f' ? readNumber (digits, 15, 40) : readNumber (digits, 2, 4));
            if (! number)
                return std::nullopt;
            if (c == 'p')
                step.probability = (std::uint8_t) *number;
            else if (c == 'f')
                step.flamMs = (std::uint8_t) *number;
            else
                step.roll = (std::uint8_t) *number;
        }
        else
            return std::nullopt;
    }
    return step;
}
} // namespace

std::string grooveText (const Groove& groove)
{
    std::string name = groove.nameText();
    // The bar and the newline separate parts and slots, so a name holding them would break the
    // reading: "A|B" is stored as "A/B".
    std::replace (name.begin(), name.end(), '|', '/');
    std::replace (name.begin(), name.end(), '\n', ' ');
    std::string text = name + "|" + std::to_string (groove.bars) + "|" + std::to_string (groove.stepsPerBar) + "|"
                       + (groove.grid == GrooveGrid::eighth ? "8" : (groove.grid == GrooveGrid::sixteenth ? "16" : "8t")) + "|";
    for (int i = 0; i < groove.stepCount(); ++i)
        text += (i > 0 ? " " : "") + stepText (groove.steps[(size_t) i]);
    return text;
}

std::optional<Groove> readGroove (const std::string& text)
{
    // Bounds the work spent on a foreign text before any of it is split.
    if (text.size() > 4096)
        return std::nullopt;
    const auto parts = split (text, '|');
    if (parts.size() != 5)
        return std::nullopt;

    Groove groove;
    groove.setName (parts[0]);
    const auto bars = readNumber (parts[1], 1, Groove::maxBars);
    const auto steps = readNumber (parts[2], Groove::minStepsPerBar, Groove::maxStepsPerBar);
    if (! bars || ! steps)
        return std::nullopt;
    groove.bars = (std::uint8_t) *bars;
    groove.stepsPerBar = (std::uint8_t) *steps;
    if (parts[3] == "8")
        groove.grid = GrooveGrid::eighth;
    else if (parts[3] == "16")
        groove.grid = GrooveGrid::sixteenth;
    else if (parts[3] == "8t")
        groove.grid = GrooveGrid::eighthTriplet;
    else
        return std::nullopt;

    std::vector<std::string> tokens;
    // Repeated spaces give empty parts, which are dropped, so extra spacing does not upset the
    // count.
    for (auto& token : split (parts[4], ' '))
        if (! token.empty())
            tokens.push_back (token);
    // Needs bars and stepsPerBar set above. An exact match also keeps the writes below within the
    // steps array, as the count is at most 4 * 16 = 64.
    if ((int) tokens.size() != groove.stepCount())
        return std::nullopt;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto step = readStep (tokens[i]);
        if (! step)
            return std::nullopt;
        groove.steps[i] = *step;
    }
    return groove;
}

std::string grooveSetText (const GrooveSet& set)
{
    std::string text;
    for (size_t slot = 0; slot < set.size(); ++slot)
    {
        // The newline is written for empty slots as well, so a line's number is its slot.
        if (slot > 0)
            text += "\n";
        // A named groove without strikes is still written, so its name, length and grid survive.
        if (! set[slot].empty() || set[slot].name[0] != 0)
            text += grooveText (set[slot]);
    }
    return text;
}

GrooveSet readGrooveSet (const std::string& text)
{
    GrooveSet set {};
    // A text over the limit is read as an empty one, which leaves all slots at their defaults.
    const auto lines = split (text.size() > 65536 ? std::string() : text, '\n');
    for (size_t slot = 0; slot < lines.size() && slot < set.size(); ++slot)
    {
        auto line = lines[slot];
        // Accepts text whose lines end in a carriage return and newline.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto groove = readGroove (line))
            set[slot] = *groove;
    }
    return set;
}

Stroke instrumentStroke (const GrooveStep& step) noexcept
{
    // The target decides before the stroke: a slap on the Gu still sounds as the Gu.
    if (step.target == grooveGu)
        return Stroke::gu;
    if (step.target == grooveKnock)
        return Stroke::knock;
    switch (step.stroke)
    {
        case GrooveStroke::slap: return Stroke::slap;
        case GrooveStroke::mute: return Stroke::mute;
        case GrooveStroke::harmonic: return Stroke::harmonic;
        case GrooveStroke::tone:
        // A ghost is played as an ordinary tone; its softness comes from grooveVelocity.
        case GrooveStroke::ghost: return Stroke::tone;
    }
    return Stroke::tone;
}

float grooveVelocity (const GrooveStep& step) noexcept
{
    const float accent = step.accent == GrooveAccent::accent ? 1.0f : (step.accent == GrooveAccent::soft ? 0.55f : 0.78f);
    // A normal ghost on a field gets 0.78 * 0.28, about 0.22. On the Gu or a knock the ghost
    // stroke has no effect on the velocity.
    return step.stroke == GrooveStroke::ghost && step.target < grooveGu ? accent * 0.28f : accent;
}
} // namespace handpan
