// tavik-analyse-recordings: decodes a handpan archive and prints, for every take, the measured
// pitch, partials, decay, beating, cavity, attack, stereo and tail figures and the targets it
// misses, then a summary per field. Exits non-zero when a take misses a target.
//
//   tavik-analyse-recordings [archive.zip]      (default: the project's resources/handpan.zip)
//
// Columns: length (s), peak (dBFS), onset (ms), largest sample before it (dB re peak); measured
// fundamental (Hz, cents from the note); octave and fifth (cents from 2 x and 3 x the fundamental,
// level re fundamental in dB); T60 (s) and r2 of the decay of each partial; beating of fundamental
// and octave (Hz, depth dB); cavity (Hz, prominence, level re fundamental, fall by 0.5 s in dB);
// spectral centroid of the attack and of the tone (Hz); left-right correlation; last 10 ms (dB re
// peak).

#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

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

    // The take names come from the manifest, in the order the bank appends takes.
    juce::StringArray names;
    {
        juce::MemoryInputStream stream (data, false);
        juce::ZipFile zip (stream);
        if (const auto* entry = zip.getEntry ("manifest.json"))
            if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (*entry) })
                if (const auto manifest = juce::JSON::parse (in->readEntireStreamAsString()); manifest.isArray())
                    for (const auto& item : *manifest.getArray())
                        names.add (item.getProperty ("file", {}).toString().fromLastOccurrenceOf ("/", false, false)
                                       .upToLastOccurrenceOf (".", false, false));
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const handpan::SampleBank bank (data.getData(), data.getSize());
    const auto decodingMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << archive.getFullPathName() << ": " << juce::String (data.getSize() / 1048576.0, 2) << " MiB, "
              << bank.takeCount() << " takes decoded in " << juce::String (decodingMs, 0) << " ms, longest "
              << juce::String (bank.longestDuration(), 2) << " s\n\n"
              << handpan::analysis::figuresHeading() << "\n";

    int index = 0, missing = 0;
    juce::StringArray summaries;
    for (int field = 0; field < handpan::numFields; ++field)
    {
        std::vector<handpan::analysis::TakeFigures> fieldFigures;
        for (const auto& take : bank.fieldTakes (field))
        {
            const auto figures = handpan::analysis::analyseTake (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                                 take.length(), take.sampleRate,
                                                                 handpan::recordedNotes[(size_t) field]);
            const auto name = index < names.size() ? names[index] : juce::String (index + 1);
            std::cout << handpan::analysis::formatFigures (name, figures) << "\n";
            const auto missed = handpan::analysis::missedTargets (figures, field == 0);
            if (! missed.isEmpty())
            {
                std::cout << "    misses: " << missed.joinIntoString ("; ") << "\n";
                ++missing;
            }
            fieldFigures.push_back (figures);
            ++index;
        }
        if (fieldFigures.empty())
            continue;

        // How the takes of the field differ.
        double t60 = 0.0, lowest = 1.0e9, highest = -1.0e9, closestBalance = 1.0e9;
        for (size_t a = 0; a < fieldFigures.size(); ++a)
        {
            const auto& fa = fieldFigures[a];
            t60 += fa.partials[0].t60Seconds / (double) fieldFigures.size();
            lowest = std::min (lowest, fa.peakDb);
            highest = std::max (highest, fa.peakDb);
            for (size_t b = a + 1; b < fieldFigures.size(); ++b)
            {
                const auto& fb = fieldFigures[b];
                closestBalance = std::min (closestBalance, std::max (std::abs (fa.partials[1].levelDb - fb.partials[1].levelDb),
                                                                     std::abs (fa.partials[2].levelDb - fb.partials[2].levelDb)));
            }
        }
        summaries.add ("field " + juce::String (field) + " (" + juce::MidiMessage::getMidiNoteName (handpan::recordedNotes[(size_t) field], false, true, 4)
                       + "): mean T60 of the fundamental "
                       + juce::String (t60, 2) + " s, peaks spread " + juce::String (highest - lowest, 2)
                       + " dB, closest partial balance of two takes " + juce::String (closestBalance, 2) + " dB");
    }
    std::cout << "\n" << summaries.joinIntoString ("\n") << "\n\n"
              << (missing == 0 ? juce::String ("every take meets its targets")
                               : juce::String (missing) + " takes miss targets") << std::endl;
    return bank.takeCount() > 0 && missing == 0 ? 0 : 1;
}
