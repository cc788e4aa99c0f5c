// tavik-analyse-recordings: decodes a handpan archive and prints, for every take, the measured
// pitch, partials, decay, beating, cavity, attack, stereo and tail figures and the targets it
// misses, then a summary per field. Exits non-zero when a take misses a target.
//
//   tavik-analyse-recordings [archive.zip]      (default: the project's resources/handpan.zip)
//   tavik-analyse-recordings archive.zip --spectrogram out.png NOTE DING LAYER
//       draws the spectrogram of the first take of that zone and layer (DING 1 or 0) instead
//
// Columns: length (s), peak (dBFS), onset (ms), largest sample before it (dB re peak); measured
// fundamental (Hz, cents from the note); octave and fifth (cents from 2 x and 3 x the fundamental,
// level re fundamental in dB); T60 (s) and r2 of the decay of each partial; beating of fundamental
// and octave (Hz, depth dB); cavity (Hz, prominence, level re fundamental, fall by 0.5 s in dB);
// spectral centroid of the attack and of the tone (Hz); left-right correlation; last 10 ms (dB re
// peak). Then the other strokes: for each take its length, early centroid and fundamental T60
// (with the tone's of the same field and strength), the fundamental's fall by 0.5 s, the octave
// over the fundamental, the strongest component and its margins over 200 Hz and over the tuned
// partials, and the targets it misses.

#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <vector>

namespace
{
/** A spectrogram of one take: 4096-point Hann frames every 5 ms, frequency on a log axis from 30 Hz
    to 20 kHz, level from -130 dB (black) to 0 dB re the take's peak (white). */
bool writeSpectrogram (const handpan::Take& take, const juce::File& file)
{
    constexpr int order = 12, size = 1 << order, width = 1200, height = 600;
    const int hop = (int) (0.005 * take.sampleRate);
    const int frames = std::max (1, (take.length() - size) / hop);
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2);
    for (int x = 0; x < width; ++x)
    {
        const int start = (int) ((double) x / width * frames) * hop;
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        for (int c = 0; c < 2; ++c)
        {
            std::fill (data.begin(), data.end(), 0.0f);
            for (int i = 0; i < size && start + i < take.length(); ++i)
                data[(size_t) i] = take.audio.getSample (c, start + i)
                                   * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
            fft.performFrequencyOnlyForwardTransform (data.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += std::pow (4.0 * data[k] / size, 2.0);
        }
        for (int y = 0; y < height; ++y)
        {
            const double hz = 30.0 * std::pow (20000.0 / 30.0, (double) (height - 1 - y) / (height - 1));
            const auto k = (size_t) std::clamp ((int) std::lround (hz / take.sampleRate * size), 1, size / 2);
            const double db = 10.0 * std::log10 (std::max (power[k], 1.0e-20))
                              - 20.0 * std::log10 (std::max (take.peak, 1.0e-9f));
            const float v = (float) std::clamp ((db + 130.0) / 130.0, 0.0, 1.0);
            image.setPixelAt (x, y, juce::Colour::fromHSV (0.7f - 0.7f * v, 0.9f, std::min (1.0f, 0.15f + v), 1.0f));
        }
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::File archive = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                        : juce::File (TAVIK_RECORDINGS_ARCHIVE);
    juce::MemoryBlock data;
    if (! archive.loadFileAsData (data) || data.isEmpty())
    {
        std::cerr << "tavik-analyse-recordings: cannot read " << archive.getFullPathName() << std::endl;
        return 1;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const handpan::SampleBank bank (data.getData(), data.getSize());
    const auto decodingMs = juce::Time::getMillisecondCounterHiRes() - started;

    if (argc == 7 && juce::String (argv[2]) == "--spectrogram")
    {
        const int note = juce::String (argv[4]).getIntValue(), layer = juce::String (argv[6]).getIntValue();
        const bool ding = juce::String (argv[5]).getIntValue() != 0;
        for (const auto& zone : bank.zones())
            if (zone.note == note && zone.ding == ding && zone.layerBegin[(size_t) layer] < zone.layerEnd[(size_t) layer])
                return writeSpectrogram (zone.takes[(size_t) zone.layerBegin[(size_t) layer]],
                                         juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]))
                           ? 0
                           : 1;
        std::cerr << "tavik-analyse-recordings: no such zone and layer" << std::endl;
        return 1;
    }
    std::cout << archive.getFullPathName() << ": " << juce::String (data.getSize() / 1048576.0, 2) << " MiB, " << bank.takeCount()
              << " takes decoded in " << juce::String (decodingMs, 0) << " ms, longest "
              << juce::String (bank.longestDuration(), 2) << " s\n\n"
              << handpan::analysis::figuresHeading() << "\n";

    int missing = 0;
    juce::StringArray summaries;
    // The tone's early centroid and fundamental T60 for each field's own zone and layer, for the slaps.
    std::map<std::pair<int, int>, std::pair<double, double>> toneReference;
    static const char* const layerNames[] = { "soft", "medium", "hard" };
    for (const auto& zone : bank.zones())
    {
        const auto zoneName = juce::String (zone.ding ? "Ding_" : "")
                              + juce::MidiMessage::getMidiNoteName (zone.note, true, true, 4);
        std::array<std::vector<handpan::analysis::TakeFigures>, handpan::numLayers> layers;
        for (const auto& take : zone.takes)
        {
            const auto figures = handpan::analysis::analyseTake (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                                 take.length(), take.sampleRate, zone.note);
            auto& layer = layers[(size_t) take.layer];
            const auto name = zoneName + "_" + juce::String (layerNames[take.layer]).substring (0, 1)
                              + juce::String ((int) layer.size() + 1);
            std::cout << handpan::analysis::formatFigures (name, figures) << "\n";
            const auto missed = handpan::analysis::missedTargets (figures, zone.ding);
            if (! missed.isEmpty())
            {
                std::cout << "    misses: " << missed.joinIntoString ("; ") << "\n";
                ++missing;
            }
            layer.push_back (figures);
            if (zone.field >= 0)
            {
                auto& reference = toneReference[{ zone.field, take.layer }];
                const double count = (double) (zone.layerEnd[(size_t) take.layer] - zone.layerBegin[(size_t) take.layer]);
                reference.first += figures.earlyCentroidHz / count;
                reference.second += figures.partials[0].t60Seconds / count;
            }
        }

        // How strength changes the sound: the means of each layer.
        auto mean = [&layers] (int layer, auto member) {
            double sum = 0.0;
            for (const auto& f : layers[(size_t) layer])
                sum += member (f) / (double) layers[(size_t) layer].size();
            return sum;
        };
        if (layers[0].empty() || layers[2].empty())
            continue;
        const auto centroid = [] (const handpan::analysis::TakeFigures& f) { return f.earlyCentroidHz; };
        const auto rise = [&] (int partial) {
            return mean (2, [partial] (const auto& f) { return f.earlyPartialDb[(size_t) partial]; })
                   - mean (0, [partial] (const auto& f) { return f.earlyPartialDb[(size_t) partial]; });
        };
        summaries.add (zoneName.paddedRight (' ', 9) + ": early centroid hard / soft "
                       + juce::String (mean (2, centroid) / mean (0, centroid), 2) + ", rise soft to hard: fundamental "
                       + juce::String (rise (0), 1) + " dB, octave " + juce::String (rise (1), 1) + " dB, fifth "
                       + juce::String (rise (2), 1) + " dB; hard glide "
                       + juce::String (mean (2, [] (const auto& f) { return f.glideCents; }), 1) + " cents ("
                       + juce::String (mean (2, [] (const auto& f) { return f.glideAt100MsCents; }), 1) + " at 100 ms), soft "
                       + juce::String (mean (0, [] (const auto& f) { return f.glideCents; }), 1) + "; hard noise floor "
                       + juce::String (mean (2, [] (const auto& f) { return f.noiseFloorDb; }), 1) + " dBFS; length "
                       + juce::String (mean (1, [] (const auto& f) { return f.seconds; }), 2) + " s");
    }
    std::cout << "\n"
              << summaries.joinIntoString ("\n")
              << "\n\nstroke   length  centroid (tone)    f0 T60 (tone)   f0 fall  8ve/f0  strongest  >200Hz  tuned  bend\n";
    for (const auto& zone : bank.strokeZones())
    {
        std::array<std::vector<handpan::analysis::StrokeFigures>, handpan::numLayers> guLayers;
        for (const auto& take : zone.takes)
        {
            const auto f = handpan::analysis::analyseStroke (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                             take.length(), take.sampleRate, zone.note);
            const auto reference = zone.field >= 0 ? toneReference[{ zone.field, take.layer }] : std::pair<double, double> {};
            const auto name = juce::String (handpan::manifestName (zone.stroke)) + "_"
                              + (zone.field >= 0 ? juce::MidiMessage::getMidiNoteName (zone.note, true, true, 4)
                                                 : juce::String (zone.position))
                              + "_" + juce::String (layerNames[take.layer]).substring (0, 1);
            std::cout << name.paddedRight (' ', 14) << juce::String (f.seconds, 2).paddedLeft (' ', 5) << " "
                      << juce::String (f.earlyCentroidHz, 0).paddedLeft (' ', 7) << " ("
                      << juce::String (reference.first, 0).paddedLeft (' ', 6) << ") "
                      << juce::String (f.fundamentalT60Seconds, 2).paddedLeft (' ', 7) << " ("
                      << juce::String (reference.second, 2).paddedLeft (' ', 5) << ") "
                      << juce::String (f.fundamentalDropDb, 1).paddedLeft (' ', 7) << " "
                      << juce::String (f.octaveOverFundamentalDb, 1).paddedLeft (' ', 7) << " "
                      << juce::String (f.strongestHz, 1).paddedLeft (' ', 9) << " "
                      << juce::String (f.marginAbove200HzDb, 1).paddedLeft (' ', 7) << " "
                      << juce::String (f.tunedPartialMarginDb, 1).paddedLeft (' ', 6) << " "
                      << juce::String (f.lowBendHz, 2).paddedLeft (' ', 6) << "\n";
            const auto missed = handpan::analysis::missedStrokeTargets (zone.stroke, f, reference.first, reference.second);
            if (! missed.isEmpty())
            {
                std::cout << "    misses: " << missed.joinIntoString ("; ") << "\n";
                ++missing;
            }
            guLayers[(size_t) take.layer].push_back (f);
        }
        for (int layer = 0; layer < handpan::numLayers && zone.stroke == handpan::Stroke::gu; ++layer)
        {
            const auto missed = guLayers[(size_t) layer].empty()
                                    ? juce::StringArray()
                                    : handpan::analysis::missedGuBendTargets (guLayers[(size_t) layer]);
            if (! missed.isEmpty())
            {
                std::cout << "    Gu " << layerNames[layer] << " misses: " << missed.joinIntoString ("; ") << "\n";
                ++missing;
            }
        }
    }
    std::cout << "\ndecoded bank " << juce::String (bank.audioBytes() / 1048576.0, 1) << " MiB\n\n"
              << (missing == 0 ? juce::String ("every take meets its targets") : juce::String (missing) + " takes miss targets")
              << std::endl;
    return bank.takeCount() > 0 && missing == 0 ? 0 : 1;
}
