#include "HandpanModel.h"

#include <engine/SampleBank.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace handpan::recordings
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double ln1000 = 6.9077552789821370520539743640531; // a fall of 60 dB in nepers

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
double centsToRatio (double cents) { return std::pow (2.0, cents / 1200.0); }

/** 32-bit xorshift: the same seed always gives the same takes. */
struct Xorshift
{
    explicit Xorshift (std::uint32_t seed) : state (seed != 0 ? seed : 0x6d2b79f5u) {}

    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    /** Uniform in [0, 1). */
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }
    /** Uniform in [-1, 1). */
    double bipolar() { return 2.0 * unit() - 1.0; }

    std::uint32_t state;
};

std::uint32_t seedFor (int field, int take, std::uint32_t salt)
{
    std::uint32_t h = 2166136261u ^ salt;
    for (auto v : { (std::uint32_t) field, (std::uint32_t) take })
        h = (h ^ (v + 0x9e3779b9u)) * 16777619u;
    return h != 0 ? h : 1u;
}

/** A fixed shuffle of 0 .. n-1 for a field, so that strengths and positions spread evenly over
    its takes without following the take order. */
std::vector<int> shuffledLadder (int field, int n, std::uint32_t salt)
{
    std::vector<int> order ((size_t) n);
    for (int i = 0; i < n; ++i)
        order[(size_t) i] = i;
    Xorshift random (seedFor (field, 1000, salt));
    for (int i = n - 1; i > 0; --i)
        std::swap (order[(size_t) i], order[(size_t) (random.next() % (std::uint32_t) (i + 1))]);
    return order;
}

double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

double partialHz (int field, int partial)
{
    const auto& f = toneFields[(size_t) field];
    return noteHz (f.midiNote) * tunedModeRatios[(size_t) partial] * centsToRatio (f.tuningCents[(size_t) partial]);
}

/** Which field of the D minor pan's shell a place sits in for the shell's high modes: its own,
    the Ding's for a Ding, else the ring field nearest in pitch. */
int shellSpot (int zone)
{
    if (zone < numFields)
        return zone;
    if (toneFields[(size_t) zone].ding)
        return 0;
    int best = 1;
    for (int field = 2; field < numFields; ++field)
        if (std::abs (toneFields[(size_t) field].midiNote - toneFields[(size_t) zone].midiNote)
            < std::abs (toneFields[(size_t) best].midiNote - toneFields[(size_t) zone].midiNote))
            best = field;
    return best;
}

/** Left-right position of a field: -1 fully at the left microphone's side, +1 at the right's. */
double fieldSide (int field)
{
    const auto& f = toneFields[(size_t) field];
    return f.radius * std::sin (f.angleDegrees * twoPi / 360.0);
}

/** What a mode is on the instrument, so that a stroke can shape each kind its own way. */
enum class ModeKind
{
    tuned,    // a tuned partial of the struck field, its doublet twin or its bloom
    harmonic, // the weak harmonics above the fifth
    untuned,  // the dimple's untuned higher modes
    shell,    // the shell's high modes around the field
    cavity,   // the air cavity
    coupled   // another field ringing along
};

/** One decaying mode as both microphones receive it. */
struct Mode
{
    double hz = 0.0;
    double amplitude = 0.0;
    double t60 = 1.0;
    double riseSeconds = 0.0; // 0: the mode follows the contact
    double glideCents = 0.0;  // starts this much sharp and settles over settleSeconds
    double settleSeconds = glideSettleSeconds;
    std::complex<double> left { 1.0, 0.0 }, right { 1.0, 0.0 };
    ModeKind kind = ModeKind::tuned;
    int partial = 0; // of a tuned mode: 0 fundamental, 1 octave, 2 fifth
};

/** Channel weights for a level difference (dB, positive: left louder) and a phase difference
    (radians) of a mode, for a field off to one side: the nearer microphone hears it louder and
    earlier, and a field on the left radiates the mirror image of one on the right. */
void setMicrophones (Mode& mode, double levelDifferenceDb, double phaseDifference, double side)
{
    const double level = levelDifferenceDb - micSideLevelDb * side;
    const double mirror = side < 0.0 ? -1.0 : 1.0;
    const double phase = mirror * (phaseDifference + twoPi * mode.hz * micPathDifferenceSeconds * std::abs (side));
    mode.left = std::polar (std::pow (10.0, level / 40.0), 0.5 * phase);
    mode.right = std::polar (std::pow (10.0, -level / 40.0), -0.5 * phase);
}

std::vector<Mode> modesOfStrike (int field, const StrikeVariation& strike)
{
    const auto& f = toneFields[(size_t) field];
    const double side = fieldSide (field);
    const double harder = strike.strength - referenceStrength;
    const double glide = glideCentsAtFullStrength * strike.strength * strike.strength;
    std::vector<Mode> modes;

    std::array<double, numPartials> levelDb = f.levelDb;
    for (size_t p = 0; p < numPartials; ++p)
        levelDb[p] += partialLevelPerStrengthDb[p] * harder;
    levelDb[1] += positionOctaveSwingDb * strike.position;
    levelDb[2] += -positionFifthSwingDb * strike.position;

    // The tuned modes and their doublet twins; the octave blooms, fed by the fundamental. At the
    // centre of the pan (the Ding, straight below the pair) the fundamental, which carries most of
    // the sound, reaches both microphones alike, so that the image sits in the middle. Where the
    // finger lands sets the octave's and the fifth's phase against the fundamental's.
    auto channelShare = [&f] (int p) { return p == 0 && f.radius == 0.0 ? 0.0 : 1.0; };
    auto turn = [&strike] (Mode& m, int p) {
        const auto by = std::polar (1.0, strike.partialPhase[(size_t) p]);
        m.left *= by;
        m.right *= by;
    };
    const double bloom = bloomShareSoft + bloomSharePerStrength * strike.strength;
    for (int p = 0; p < numPartials; ++p)
    {
        const auto pi = (size_t) p;
        Mode main;
        main.partial = p;
        main.hz = partialHz (field, p);
        // The octave's table level is the one it blooms to; it starts below it.
        main.amplitude = dbToGain (levelDb[pi]) / (p == 1 ? 1.0 + bloom : 1.0);
        main.t60 = f.t60Seconds[pi] * strike.decayScale;
        main.glideCents = glide;
        setMicrophones (main, channelShare (p) * modeChannelLevelDb[pi], channelShare (p) * modeChannelPhase[pi], side);
        turn (main, p);
        modes.push_back (main);

        Mode twin = main;
        twin.hz = main.hz * centsToRatio (f.doubletSplitCents[pi]);
        twin.t60 = main.t60 * doubletT60Ratio;
        const double twinSwing = positionDoubletSwingDb * strike.position * (p == 1 ? -1.0 : 1.0);
        twin.amplitude = main.amplitude * dbToGain (f.doubletLevelDb[pi] + twinSwing) * strike.doubletSign[pi];
        setMicrophones (twin, -channelShare (p) * modeChannelLevelDb[pi], channelShare (p) * (modeChannelPhase[pi] + twinExtraPhase),
                        side);
        turn (twin, p);
        modes.push_back (twin);

        if (p <= 1)
        {
            Mode exchange = main;
            exchange.amplitude = p == 1 ? bloom * main.amplitude : -bloomFundamentalLoss * bloom * main.amplitude;
            exchange.riseSeconds = bloomRiseSeconds * std::sqrt (noteHz (bloomReferenceNote) / noteHz (f.midiNote));
            modes.push_back (exchange);
        }
    }

    // Weak harmonics from the nonlinear steel.
    for (size_t i = 0; i < harmonicRatios.size(); ++i)
    {
        Mode m;
        m.kind = ModeKind::harmonic;
        m.hz = noteHz (f.midiNote) * harmonicRatios[i] * centsToRatio (f.tuningCents[0]);
        m.amplitude = dbToGain (harmonicLevelDb[i] + harmonicLevelPerStrengthDb * harder);
        m.t60 = harmonicT60Share * f.t60Seconds[2] * strike.decayScale;
        m.glideCents = glide;
        setMicrophones (m, harmonicChannelLevelDb[i], harmonicChannelPhase[i], side);
        modes.push_back (m);
    }

    // Untuned higher modes of the dimple.
    for (size_t i = 0; i < untunedModeRatios.size(); ++i)
    {
        Mode m;
        m.kind = ModeKind::untuned;
        m.hz = noteHz (f.midiNote) * untunedModeRatios[i];
        m.amplitude = dbToGain (untunedModeLevelDb + untunedModeLevelPerStrengthDb * harder);
        m.t60 = untunedModeT60Seconds * strike.decayScale;
        m.glideCents = glide;
        setMicrophones (m, untunedModeChannelLevelDb[i], untunedModeChannelPhase[i], side);
        modes.push_back (m);
    }

    // The shell's high modes: the tick of the contact, much louder on a hard strike. They belong
    // to the shell, so they stay put whatever the field's pitch.
    for (size_t i = 0; i < shellModeHz.size(); ++i)
    {
        Mode m;
        m.kind = ModeKind::shell;
        m.hz = shellModeHz[i] * (1.0 + shellModeSpreadPerField * shellSpot (field));
        m.amplitude = dbToGain (shellModeLevelDb + shellModeLevelPerStrengthDb * harder);
        m.t60 = shellModeT60Seconds[i];
        setMicrophones (m, shellModeChannelLevelDb[i], shellModeChannelPhase[i], side);
        modes.push_back (m);
    }

    // The air cavity.
    {
        Mode m;
        m.kind = ModeKind::cavity;
        m.hz = cavityHz;
        m.amplitude = dbToGain (f.ding ? cavityLevelDingDb : cavityLevelRingDb)
                      * (cavityStrengthBase + cavityStrengthShare * strike.strength);
        m.t60 = cavityT60Seconds;
        m.riseSeconds = cavityRiseSeconds;
        setMicrophones (m, 0.0, 0.0, 0.0);
        modes.push_back (m);
    }

    // Partials of the D minor pan's other fields near a partial of this one ring faintly with it.
    for (int g = 0; g < numFields; ++g)
    {
        if (g == field)
            continue;
        for (int q = 0; q < numPartials; ++q)
        {
            const double hz = partialHz (g, q);
            for (int p = 0; p < numPartials; ++p)
            {
                const double cents = std::abs (1200.0 * std::log2 (hz / partialHz (field, p)));
                if (cents > couplingRangeCents)
                    continue;
                Mode m;
                m.kind = ModeKind::coupled;
                m.hz = hz;
                m.amplitude = dbToGain (levelDb[(size_t) p] + couplingLevelDb - couplingFalloffDbPerCent * cents);
                m.t60 = toneFields[(size_t) g].t60Seconds[(size_t) q];
                m.riseSeconds = couplingRiseSeconds;
                setMicrophones (m, modeChannelLevelDb[(size_t) q], modeChannelPhase[(size_t) q], fieldSide (g));
                modes.push_back (m);
            }
        }
    }
    return modes;
}

/** Adds the modes, each starting at the contact, to both channels. */
void addModes (const std::vector<Mode>& modes, double contactSeconds, int start, double rate, std::vector<double>& left,
               std::vector<double>& right)
{
    const int length = (int) left.size();
    const int contactSamples = std::max (1, (int) std::lround (contactSeconds * rate));

    for (const auto& mode : modes)
    {
        const double decayPerSample = ln1000 / (mode.t60 * rate);
        const std::complex<double> rotation = std::exp (std::complex<double> (-decayPerSample, twoPi * mode.hz / rate));
        // Starts as a sine: a struck mode sets out from rest.
        std::complex<double> state (0.0, -mode.amplitude);
        const std::complex<double> cl = mode.left, cr = mode.right;
        const double riseStep = mode.riseSeconds > 0.0 ? std::exp (-1.0 / (mode.riseSeconds * rate)) : 0.0;
        double riseRemaining = 1.0;
        // The glide: an extra turn per sample that dies away with the first swing.
        double glideTurn = twoPi * mode.hz * (centsToRatio (mode.glideCents) - 1.0) / rate;
        const double glideStep = std::exp (-1.0 / (mode.settleSeconds * rate));
        const int glideSamples = mode.glideCents > 0.0 ? (int) (12.0 * mode.settleSeconds * rate) : 0;

        // Stop once the mode lies 160 dB below where it began.
        const int audible = (int) std::min<double> (length - start, 8.0 * mode.t60 * rate / 3.0);
        for (int i = 0; i < audible; ++i)
        {
            double ramp;
            if (mode.riseSeconds > 0.0)
            {
                ramp = 1.0 - riseRemaining;
                riseRemaining *= riseStep;
            }
            else
            {
                ramp = i < contactSamples ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / contactSamples) : 1.0;
            }
            left[(size_t) (start + i)] += (cl * state).real() * ramp;
            right[(size_t) (start + i)] += (cr * state).real() * ramp;
            state *= rotation;
            if (i < glideSamples)
            {
                state *= std::polar (1.0, glideTurn);
                glideTurn *= glideStep;
            }
        }
    }
}

/** The noise of one contact with the pan: how long the touch lasts, how loud and bright its
    noise is, and how fast the noise dies. */
struct Contact
{
    double seconds = contactSecondsSoft;
    double levelDb = contactNoiseLevelSoftDb;
    double brightnessHz = contactBrightnessSoftHz;
    double decaySeconds = contactNoiseDecaySeconds;
    double lengthSeconds = contactNoiseLengthSeconds;
};

/** The fingertip's contact of a tone strike: shorter, louder and brighter as the strike is harder. */
Contact fingertipContact (double strength)
{
    Contact c;
    c.seconds = contactSecondsSoft + (contactSecondsHard - contactSecondsSoft) * strength;
    c.brightnessHz = contactBrightnessSoftHz + (contactBrightnessHardHz - contactBrightnessSoftHz) * strength;
    c.levelDb = contactNoiseLevelSoftDb + (contactNoiseLevelHardDb - contactNoiseLevelSoftDb) * strength;
    return c;
}

/** The broadband noise of a contact: a burst of a few milliseconds, band-limited around its
    brightness, partly shared by the two microphones. */
void addContactNoise (const Contact& contact, std::uint32_t noiseSeed, int start, double rate, std::vector<double>& left,
                      std::vector<double>& right)
{
    const int length = (int) left.size();
    const int burst = std::min (length - start, (int) std::lround (contact.lengthSeconds * rate));
    if (burst <= 0)
        return;

    const double brightness = contact.brightnessHz;
    const double levelDb = contact.levelDb;

    // Band-pass biquad (0 dB at its centre).
    const double w0 = twoPi * brightness / rate;
    const double alpha = std::sin (w0) / (2.0 * contactBrightnessQ);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;

    Xorshift random (noiseSeed);
    std::vector<double> shared ((size_t) burst), own ((size_t) burst);
    for (int i = 0; i < burst; ++i)
    {
        shared[(size_t) i] = random.bipolar();
        own[(size_t) i] = random.bipolar();
    }

    // Low-pass biquad (Butterworth) above the brightness.
    const double wl = twoPi * std::min (0.45 * rate, contactNoiseCutoffRatio * brightness) / rate;
    const double alphaL = std::sin (wl) / std::sqrt (2.0);
    const double l0 = 1.0 + alphaL;
    const double lb0 = (1.0 - std::cos (wl)) / (2.0 * l0), lb1 = (1.0 - std::cos (wl)) / l0;
    const double la1 = -2.0 * std::cos (wl) / l0, la2 = (1.0 - alphaL) / l0;

    auto filter = [&] (std::vector<double>& x) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, power = 0;
        double u1 = 0, u2 = 0, z1 = 0, z2 = 0;
        for (auto& v : x)
        {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            const double z = lb0 * y + lb1 * u1 + lb0 * u2 - la1 * z1 - la2 * z2;
            u2 = u1;
            u1 = y;
            z2 = z1;
            z1 = z;
            v = z;
            power += z * z;
        }
        const double rms = std::sqrt (power / (double) x.size());
        for (auto& v : x)
            v /= rms;
    };
    filter (shared);
    filter (own);

    const double gain = dbToGain (levelDb);
    const double riseSeconds = contactNoiseRiseShare * contact.seconds;
    for (int i = 0; i < burst; ++i)
    {
        const double t = i / rate;
        const double envelope = t < riseSeconds
                                    ? std::pow (std::sin (0.5 * juce::MathConstants<double>::pi * t / riseSeconds), 2.0)
                                    : std::exp (-(t - riseSeconds) / contact.decaySeconds);
        left[(size_t) (start + i)] += gain * envelope * shared[(size_t) i];
        right[(size_t) (start + i)] += gain * envelope
                                       * (contactNoiseShared * shared[(size_t) i] + contactNoiseOwn * own[(size_t) i]);
    }
}

/** Early reflections of the room, each microphone with its own. */
void addRoom (double rate, std::vector<double>& left, std::vector<double>& right)
{
    const auto directLeft = left;
    const auto directRight = right;
    const int length = (int) left.size();

    auto reflect = [length, rate] (std::vector<double>& out, const std::vector<double>& same, const std::vector<double>& other,
                                   const std::array<Reflection, 5>& reflections) {
        for (const auto& r : reflections)
        {
            const int delay = (int) std::lround (r.delaySeconds * rate);
            const auto& source = r.fromOtherSide ? other : same;
            for (int i = delay; i < length; ++i)
                out[(size_t) i] += r.gain * source[(size_t) (i - delay)];
        }
    };
    reflect (left, directLeft, directRight, reflectionsLeft);
    reflect (right, directRight, directLeft, reflectionsRight);

    // The diffuse tail: sparse taps of random sign under an exponential decay, a different set
    // for each microphone (the same room for every take), scaled to its level below the direct
    // sound.
    auto diffuse = [length, rate] (std::vector<double>& out, const std::vector<double>& direct, std::uint32_t seed) {
        Xorshift random (seed);
        std::vector<std::pair<int, double>> taps;
        double energy = 0.0;
        const double spacing = rate / roomTailDensity;
        for (double at = spacing * 4.0; at < roomTailT60Seconds * rate; at += spacing)
        {
            const int delay = (int) (at + spacing * random.unit());
            const double gain = (random.next() & 1u ? 1.0 : -1.0) * std::exp (-ln1000 * delay / (roomTailT60Seconds * rate));
            taps.emplace_back (delay, gain);
            energy += gain * gain;
        }
        const double scale = dbToGain (roomTailLevelDb) / std::sqrt (energy);
        for (const auto& [delay, gain] : taps)
        {
            const double g = gain * scale;
            for (int i = delay; i < length; ++i)
                out[(size_t) i] += g * direct[(size_t) (i - delay)];
        }
    };
    auto darker = [rate] (std::vector<double> x) {
        const double a = 1.0 - std::exp (-twoPi * roomTailBrightnessHz / rate);
        double state = 0.0;
        for (auto& v : x)
            v = (state += a * (v - state));
        return x;
    };
    diffuse (left, darker (directLeft), 0x51ce0001u);
    diffuse (right, darker (directRight), 0x51ce0002u);
}

/** The microphones' own noise: rumble (white noise low-passed, with the sub-audible part taken
    out) and hiss, independent in each channel, at the given RMS. */
void addNoiseFloor (double rms, std::uint32_t seed, double rate, std::vector<double>& left, std::vector<double>& right)
{
    const double low = 1.0 - std::exp (-twoPi * noiseFloorRumbleHz / rate);
    const double high = std::exp (-twoPi * 30.0 / rate);
    Xorshift random (seed);
    for (auto* channel : { &left, &right })
    {
        std::vector<double> noise (channel->size());
        double lowState = 0.0, previous = 0.0, highState = 0.0, rumblePower = 0.0;
        std::vector<double> hiss (channel->size());
        for (size_t i = 0; i < noise.size(); ++i)
        {
            lowState += low * (random.bipolar() - lowState);
            highState = high * (highState + lowState - previous);
            previous = lowState;
            noise[i] = highState;
            rumblePower += highState * highState;
            hiss[i] = random.bipolar();
        }
        const double rumbleScale = std::sqrt ((1.0 - noiseFloorHissShare) * (double) noise.size()
                                              / std::max (rumblePower, 1.0e-30));
        const double hissScale = std::sqrt (noiseFloorHissShare * 3.0); // uniform noise has a variance of 1/3
        for (size_t i = 0; i < noise.size(); ++i)
            (*channel)[i] += rms * (rumbleScale * noise[i] + hissScale * hiss[i]);
    }
}
/** A take's variation drawn from its seeded generator: strength within its layer, the strike
    position on its step of the n positions spread over the place's takes, and the rest. */
StrikeVariation drawVariation (Xorshift& random, int layer, int n, int positionStep)
{
    StrikeVariation v;
    v.strength = std::clamp (layerStrength[(size_t) layer] * (1.0 + layerStrengthJitter * random.bipolar()), 0.0, 1.0);
    v.position = -1.0 + (2.0 / n) * (positionStep + 0.5 + positionJitter * random.bipolar());
    v.delaySeconds = strikeDelayEarliestSeconds + (strikeDelayLatestSeconds - strikeDelayEarliestSeconds) * random.unit();
    v.decayScale = 1.0 + decayVariation * random.bipolar();
    for (auto& sign : v.doubletSign)
        sign = (random.next() & 1u) != 0 ? 1.0 : -1.0;
    v.noiseSeed = random.next() | 1u;
    return v;
}

/** The pair was matched on the centre of the pan, in time and in gain: a Ding's first second
    reaches both microphones at once (where the two correlate best, within a millisecond) and is
    as loud in both, whatever the room's reflections make of its fundamental. */
void matchPairOnCentre (std::vector<double>& left, std::vector<double>& right, double rate)
{
    const auto first = std::min (left.size(), (size_t) rate);
    const int reach = (int) std::lround (0.001 * rate);
    int lag = 0;
    double best = -1.0e300;
    for (int d = -reach; d <= reach; ++d)
    {
        double sum = 0.0;
        for (size_t i = (size_t) std::max (0, -d); i < first && i + (size_t) std::max (0, d) < first; ++i)
            sum += left[i] * right[(size_t) ((std::ptrdiff_t) i + d)];
        if (sum > best)
            best = sum, lag = d;
    }
    // The earlier channel waits for the later one (the lead-in before the contact stays whole).
    auto delay = [] (std::vector<double>& x, int by) {
        x.insert (x.begin(), (size_t) by, 0.0);
        x.resize (x.size() - (size_t) by);
    };
    if (lag > 0)
        delay (left, lag);
    else if (lag < 0)
        delay (right, -lag);

    double l = 0.0, r = 0.0;
    for (size_t i = 0; i < first; ++i)
    {
        l += left[i] * left[i];
        r += right[i] * right[i];
    }
    if (l <= 0.0 || r <= 0.0)
        return;
    const double mean = 0.5 * (l + r), toLeft = std::sqrt (mean / l), toRight = std::sqrt (mean / r);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] *= toLeft;
        right[i] *= toRight;
    }
}

/** Levels a take by its strength (a harder strike is a louder take), lays the room's noise
    floor under it and ends it once the ringing has sunk below that floor, so that its last part
    is the room alone; only the very end fades, against a click. */
juce::AudioBuffer<double> finishTake (std::vector<double>& left, std::vector<double>& right, const StrikeVariation& strike,
                                      double rate)
{
    const int room = (int) left.size();
    double peak = 0.0;
    for (int i = 0; i < room; ++i)
        peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
    const double target = dbToGain (peakLevelHardestDb + peakLevelPerDecadeDb * std::log10 (std::max (strike.strength, 0.01)));
    const double scale = peak > 0.0 ? target / peak : 0.0;
    for (int i = 0; i < room; ++i)
    {
        left[(size_t) i] *= scale;
        right[(size_t) i] *= scale;
    }

    // The last moment the ringing stands above the floor, and the last it stands clearly above
    // it: a fast decay (a mute) still has the room to itself for a while after it.
    auto lastAbove = [&] (double level) {
        int last = room - 1;
        while (last > 0 && std::abs (left[(size_t) last]) <= level && std::abs (right[(size_t) last]) <= level)
            --last;
        return last;
    };
    const int last = std::max (lastAbove (dbToGain (noiseFloorDbfs - endBelowFloorDb)),
                               std::min (room - 1, lastAbove (dbToGain (noiseFloorDbfs + 10.0))
                                                       + (int) std::lround (endRoomSeconds * rate)));
    const int fade = (int) std::lround (endFadeSeconds * rate);
    const int length = std::min (room, last + 1 + fade);
    left.resize ((size_t) length);
    right.resize ((size_t) length);

    addNoiseFloor (dbToGain (noiseFloorDbfs), strike.noiseSeed ^ 0xa1f0u, rate, left, right);
    for (int i = 0; i < fade; ++i)
    {
        const double gain = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade);
        left[(size_t) (length - 1 - i)] *= gain;
        right[(size_t) (length - 1 - i)] *= gain;
    }

    juce::AudioBuffer<double> out (recordingChannels, length);
    for (int i = 0; i < length; ++i)
    {
        out.setSample (0, i, left[(size_t) i]);
        out.setSample (1, i, right[(size_t) i]);
    }
    return out;
}
} // namespace

StrikeVariation strikeVariation (int zone, int layer, int take)
{
    const auto& f = toneFields[(size_t) zone];
    if (zone >= numFields)
    {
        // A further pitch: one take soft and one hard, drawn as the soft and hard of three
        // positions spread over the field.
        const int n = 3, index = layer == 0 ? 0 : 2;
        const auto positionOrder = shuffledLadder (zone, n, 0x9051u);
        Xorshift random (seedFor (zone, index, 0x7a11u));
        auto v = drawVariation (random, layer, n, positionOrder[(size_t) index]);
        v.strength += furtherLayerStrength[(size_t) (layer == 0 ? 0 : 1)] - layerStrength[(size_t) layer];
        return v;
    }

    // The takes of a layer lie spread over the field, numLayers steps of the ladder apart, each
    // layer on its own rung of every stretch, and the finger's place between the nodal lines
    // turns the octave and the fifth against the fundamental: two takes of a layer never sound
    // alike.
    const int n = numLayers * f.takesPerLayer;
    const int index = layer * f.takesPerLayer + take;
    const auto layerOrder = shuffledLadder (zone, numLayers, 0x9051u);
    const int step = take * numLayers + layerOrder[(size_t) layer];

    Xorshift random (seedFor (zone, index, 0x7a11u));
    auto v = drawVariation (random, layer, n, step);
    // The octave's and the fifth's phases lie on evenly spaced rungs, each take of the layer on its
    // own (the fifth's rungs in another order), jittered within a rung.
    const int takes = f.takesPerLayer;
    for (size_t p = 1; p < numPartials; ++p)
    {
        const auto phaseOrder = shuffledLadder (zone, takes, 0x5e27u + (std::uint32_t) (p * 0x101u + (size_t) layer));
        const double rung = phaseOrder[(size_t) take] + 0.5 + partialPhaseJitter * random.bipolar();
        v.partialPhase[p] = partialPhaseSpread * (2.0 * rung / takes - 1.0);
    }
    return v;
}

bool recordsLayer (int zone, int layer) { return zone < numFields || layer == 0 || layer == numLayers - 1; }

double takeSampleRate (int zone, int layer)
{
    const auto& f = toneFields[(size_t) zone];
    const bool half = zone < numFields ? layer < firstFullBandLayer
                                       : ! f.ding && f.midiNote < toneFields[0].midiNote && layer < numLayers - 1;
    return half ? recordingRate / 2.0 : recordingRate;
}

namespace
{
const char* const layerNames[numLayers] = { "soft", "gentle", "medium", "firm", "hard" };
}

juce::String takeFileName (int zone, int layer, int take)
{
    const auto& f = toneFields[(size_t) zone];
    return "samples/" + juce::String (f.ding ? "Ding_" : "") + f.noteName + "_" + layerNames[layer] + "_"
           + juce::String (take + 1).paddedLeft ('0', 2) + ".flac";
}

juce::AudioBuffer<double> renderTake (int zone, int layer, int take)
{
    const auto& f = toneFields[(size_t) zone];
    const auto strike = strikeVariation (zone, layer, take);
    const double longestT60 = *std::max_element (f.t60Seconds.begin(), f.t60Seconds.end());
    const double rate = takeSampleRate (zone, layer);
    const int room = (int) std::lround ((1.6 * longestT60 + 0.5) * rate);
    const int start = (int) std::lround (strike.delaySeconds * rate);
    const auto contact = fingertipContact (strike.strength);

    std::vector<double> left ((size_t) room, 0.0), right ((size_t) room, 0.0);
    addModes (modesOfStrike (zone, strike), contact.seconds, start, rate, left, right);
    addContactNoise (contact, strike.noiseSeed, start, rate, left, right);
    addRoom (rate, left, right);
    if (f.radius == 0.0)
        matchPairOnCentre (left, right, rate);
    return finishTake (left, right, strike, rate);
}
//==============================================================================
namespace
{
int takesPerLayerOf (Stroke stroke)
{
    return stroke == Stroke::gu ? guTakesPerLayer : stroke == Stroke::knock ? knockTakesPerLayer : fieldStrokeTakesPerLayer;
}

double lerp (double from, double to, double share) { return from + (to - from) * share; }

/** Each stroke draws its takes from its own seeds, apart from the tones'. */
std::uint32_t strokeSalt (Stroke stroke) { return 0x57e0u + 0x101u * (std::uint32_t) stroke; }

/** A place number for the seeds: the field, else one past the fields for Gu and each knock position. */
int seedPlace (const StrokeTake& t) { return t.field >= 0 ? t.field : numZones + t.position; }

/** The variation of a stroke take, made as a tone take's is; `extra` is left seeded for what
    only that stroke varies. */
StrikeVariation strokeVariation (const StrokeTake& t, Xorshift& extra)
{
    const int perLayer = takesPerLayerOf (t.stroke);
    const int n = (int) strokeLayers.size() * perLayer;
    const int index = (t.layer == strokeLayers[0] ? 0 : perLayer) + t.take;
    const auto salt = strokeSalt (t.stroke);
    const auto positionOrder = shuffledLadder (seedPlace (t), n, salt ^ 0x9051u);

    Xorshift random (seedFor (seedPlace (t), index, salt));
    auto v = drawVariation (random, t.layer, n, positionOrder[(size_t) index]);
    // Recorded soft and hard, at the strokes' own two strengths.
    v.strength *= strokeLayerStrength[(size_t) (t.layer == strokeLayers[0] ? 0 : 1)] / layerStrength[(size_t) t.layer];
    extra = Xorshift (seedFor (seedPlace (t), index, salt ^ 0x3c3cu));
    return v;
}

int bufferFor (const std::vector<Mode>& modes, double rate)
{
    double longest = 0.0;
    for (const auto& m : modes)
        longest = std::max (longest, m.t60);
    return (int) std::lround ((1.6 * longest + 0.5) * rate);
}

/** Slap, mute or harmonic on one of the nine fields. */
juce::AudioBuffer<double> renderFieldStroke (const StrokeTake& t, double rate)
{
    Xorshift extra (1);
    const auto strike = strokeVariation (t, extra);
    auto modes = modesOfStrike (t.field, strike);
    auto contact = fingertipContact (strike.strength);
    const int start = (int) std::lround (strike.delaySeconds * rate);

    double muteSeconds = 0.0, muteT60 = 0.0;
    if (t.stroke == Stroke::slap)
    {
        for (auto& m : modes)
        {
            const auto p = (size_t) m.partial;
            switch (m.kind)
            {
                case ModeKind::tuned:
                    m.amplitude *= dbToGain (slapPartialLevelDb[p]);
                    m.t60 *= slapPartialT60Share[p];
                    if (p == 0 && m.riseSeconds <= 0.0)
                        m.riseSeconds = slapFundamentalRiseSeconds;
                    break;
                case ModeKind::harmonic:
                    m.amplitude *= dbToGain (slapHarmonicBoostDb);
                    m.t60 *= slapPartialT60Share[2];
                    break;
                case ModeKind::untuned: m.amplitude *= dbToGain (slapUntunedBoostDb); break;
                case ModeKind::shell: m.amplitude *= dbToGain (slapShellBoostDb); break;
                case ModeKind::cavity: m.amplitude *= dbToGain (slapCavityBoostDb); break;
                // The other fields are driven only while the slapped one rings: a simplification
                // lets what they take up die as soon as the fundamental does.
                case ModeKind::coupled: m.t60 *= slapPartialT60Share[0]; break;
            }
        }
        contact.seconds = slapContactSeconds;
        contact.levelDb += slapNoiseLevelDb;
        contact.brightnessHz = lerp (slapNoiseBrightnessSoftHz, slapNoiseBrightnessHardHz, strike.strength);
        contact.decaySeconds = slapNoiseDecaySeconds;
        contact.lengthSeconds = slapNoiseLengthSeconds;
    }
    else if (t.stroke == Stroke::mute)
    {
        muteSeconds = lerp (muteEarliestSeconds, muteLatestSeconds, extra.unit());
        muteT60 = lerp (muteT60ShortestSeconds, muteT60LongestSeconds, extra.unit());
        for (auto& m : modes)
            if (m.kind == ModeKind::coupled)
                m.amplitude *= dbToGain (-muteCouplingLossDb);
    }
    else
    {
        const double suppressionDb = lerp (harmonicSuppressionLeastDb, harmonicSuppressionMostDb, extra.unit());
        for (auto& m : modes)
        {
            if (m.kind == ModeKind::tuned && m.partial == 0)
            {
                m.amplitude *= dbToGain (-suppressionDb);
                m.t60 *= harmonicFundamentalT60Share;
            }
            else if (m.kind == ModeKind::cavity)
            {
                m.amplitude *= dbToGain (-suppressionDb);
            }
            else if (m.kind != ModeKind::shell)
            {
                m.t60 *= harmonicRingT60Share;
            }
        }
    }

    const int room = bufferFor (modes, rate);
    std::vector<double> left ((size_t) room, 0.0), right ((size_t) room, 0.0);
    if (t.stroke == Stroke::mute)
    {
        // The hand damps the struck field (and the air it moves), not the other fields.
        std::vector<Mode> damped, ringing;
        for (const auto& m : modes)
            (m.kind == ModeKind::coupled ? ringing : damped).push_back (m);
        std::vector<double> dampedLeft ((size_t) room, 0.0), dampedRight ((size_t) room, 0.0);
        addModes (damped, contact.seconds, start, rate, dampedLeft, dampedRight);
        const int landing = start + (int) std::lround (muteSeconds * rate);
        const double settle = muteLandingSeconds * rate;
        const double fullDecay = ln1000 / (muteT60 * rate);
        double logGain = 0.0;
        for (int i = 0; i < room; ++i)
        {
            if (i > landing)
            {
                const double share = std::min (1.0, (i - landing) / settle);
                logGain -= fullDecay * share * share * (3.0 - 2.0 * share);
            }
            const double gain = std::exp (logGain);
            left[(size_t) i] = gain * dampedLeft[(size_t) i];
            right[(size_t) i] = gain * dampedRight[(size_t) i];
        }
        addModes (ringing, contact.seconds, start, rate, left, right);

        Contact palm;
        palm.seconds = mutePalmContactSeconds;
        palm.levelDb = mutePalmNoiseLevelDb;
        palm.brightnessHz = mutePalmBrightnessHz;
        palm.decaySeconds = mutePalmNoiseDecaySeconds;
        palm.lengthSeconds = mutePalmNoiseLengthSeconds;
        addContactNoise (palm, extra.next() | 1u, landing, rate, left, right);
    }
    else
    {
        addModes (modes, contact.seconds, start, rate, left, right);
    }
    addContactNoise (contact, strike.noiseSeed, start, rate, left, right);
    addRoom (rate, left, right);
    return finishTake (left, right, strike, rate);
}

/** The fields' fundamentals and octaves, ringing faintly through the shell. */
void addFieldRinging (double levelDb, std::vector<Mode>& modes)
{
    for (int g = 0; g < numFields; ++g)
        for (int q = 0; q < 2; ++q)
        {
            Mode m;
            m.kind = ModeKind::coupled;
            m.hz = partialHz (g, q);
            m.amplitude = dbToGain (levelDb + toneFields[(size_t) g].levelDb[(size_t) q]);
            m.t60 = toneFields[(size_t) g].t60Seconds[(size_t) q];
            m.riseSeconds = couplingRiseSeconds;
            setMicrophones (m, modeChannelLevelDb[(size_t) q], modeChannelPhase[(size_t) q], fieldSide (g));
            modes.push_back (m);
        }
}

/** Gu or a knock: the shell itself. */
juce::AudioBuffer<double> renderShellStroke (const StrokeTake& t, double rate)
{
    Xorshift extra (1);
    const auto strike = strokeVariation (t, extra);
    const double harder = strike.strength - referenceStrength;
    const int start = (int) std::lround (strike.delaySeconds * rate);
    std::vector<Mode> modes;
    Contact contact;

    if (t.stroke == Stroke::gu)
    {
        Mode boom;
        boom.kind = ModeKind::cavity;
        boom.hz = cavityHz + guCavityJitterHz * extra.bipolar();
        boom.amplitude = 1.0;
        boom.t60 = guCavityT60Seconds * strike.decayScale;
        boom.riseSeconds = guCavityRiseSeconds;
        // Every second take the hand stays over the port and bends the boom down.
        const double bend = lerp (guBendLeastHz, guBendMostHz, extra.unit());
        if (t.take % 2 == 1)
        {
            boom.glideCents = 1200.0 * std::log2 ((boom.hz + bend) / boom.hz);
            boom.settleSeconds = guBendSettleSeconds;
        }
        setMicrophones (boom, 0.0, 0.0, 0.0);
        modes.push_back (boom);

        for (size_t i = 0; i < guShellModes.size(); ++i)
        {
            Mode m;
            m.kind = ModeKind::shell;
            m.hz = guShellModes[i].hz;
            m.amplitude = dbToGain (guShellModes[i].levelDb + guShellPerStrengthDb * harder);
            m.t60 = guShellModes[i].t60Seconds * strike.decayScale;
            setMicrophones (m, shellModeChannelLevelDb[i], shellModeChannelPhase[i], 0.0);
            modes.push_back (m);
        }
        addFieldRinging (guFieldRingDb, modes);

        contact.seconds = guPalmContactSeconds;
        contact.levelDb = guPalmNoiseLevelDb;
        contact.brightnessHz = guPalmBrightnessHz;
        contact.decaySeconds = guPalmNoiseDecaySeconds;
        contact.lengthSeconds = guPalmNoiseLengthSeconds;
    }
    else
    {
        const auto& tick = knockModes[(size_t) t.position];
        // The rim lies towards the right microphone, the shoulder a little to the left.
        const double side = t.position == 0 ? 0.6 : -0.3;
        for (size_t i = 0; i < tick.size(); ++i)
        {
            Mode m;
            m.kind = ModeKind::shell;
            m.hz = tick[i].hz * (1.0 + knockModeJitter * extra.bipolar());
            m.amplitude = dbToGain (tick[i].levelDb + knockUpperModePerStrengthDb * (double) i * harder);
            m.t60 = tick[i].t60Seconds * strike.decayScale;
            setMicrophones (m, shellModeChannelLevelDb[i], shellModeChannelPhase[i], side);
            modes.push_back (m);
        }
        addFieldRinging (knockFieldRingDb, modes);

        contact.seconds = knockContactSeconds;
        contact.levelDb = knockNoiseLevelDb + knockNoisePerStrengthDb * harder;
        contact.brightnessHz = knockBrightnessHz[(size_t) t.position];
        contact.decaySeconds = knockNoiseDecaySeconds;
        contact.lengthSeconds = knockNoiseLengthSeconds;
    }

    const int room = bufferFor (modes, rate);
    std::vector<double> left ((size_t) room, 0.0), right ((size_t) room, 0.0);
    addModes (modes, contact.seconds, start, rate, left, right);
    addContactNoise (contact, strike.noiseSeed, start, rate, left, right);
    addRoom (rate, left, right);
    return finishTake (left, right, strike, rate);
}
} // namespace

double strokeSampleRate (Stroke stroke)
{
    return stroke == Stroke::harmonic || stroke == Stroke::gu ? recordingRate / 2.0 : recordingRate;
}

std::vector<StrokeTake> strokeTakes()
{
    std::vector<StrokeTake> list;
    for (const auto stroke : { Stroke::slap, Stroke::mute, Stroke::harmonic })
        for (int field = 0; field < numFields; ++field)
            for (const int layer : strokeLayers)
                for (int take = 0; take < fieldStrokeTakesPerLayer; ++take)
                    list.push_back ({ stroke, field, layer, 0, take });
    for (const int layer : strokeLayers)
        for (int take = 0; take < guTakesPerLayer; ++take)
            list.push_back ({ Stroke::gu, -1, layer, 0, take });
    for (int position = 0; position < numKnockPositions; ++position)
        for (const int layer : strokeLayers)
            for (int take = 0; take < knockTakesPerLayer; ++take)
                list.push_back ({ Stroke::knock, -1, layer, position, take });
    return list;
}

double strokeStrength (const StrokeTake& t)
{
    Xorshift extra (1);
    return strokeVariation (t, extra).strength;
}

juce::String strokeFileName (const StrokeTake& t)
{
    static const char* const positionNames[] = { "rim", "shoulder" };
    juce::String place;
    if (t.field >= 0)
        place = juce::String (toneFields[(size_t) t.field].ding ? "Ding_" : "") + toneFields[(size_t) t.field].noteName + "_";
    else if (t.stroke == Stroke::knock)
        place = juce::String (positionNames[t.position]) + "_";
    return "samples/" + juce::String (manifestName (t.stroke)) + "_" + place + layerNames[t.layer] + "_"
           + juce::String (t.take + 1).paddedLeft ('0', 2) + ".flac";
}

juce::AudioBuffer<double> renderStrokeTake (const StrokeTake& t)
{
    const double rate = strokeSampleRate (t.stroke);
    return isFieldStroke (t.stroke) ? renderFieldStroke (t, rate) : renderShellStroke (t, rate);
}
} // namespace handpan::recordings
