// tavik-analyse-recordings: decodes a handpan archive and prints, for every take, the measured
// pitch, partials, decay, beating, cavity, attack, stereo and tail figures.
//
//   tavik-analyse-recordings [archive.zip]      (default: the project's resources/handpan.zip)

#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

#include <iostream>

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

    int index = 0;
    for (int field = 0; field < handpan::numFields; ++field)
    {
        for (const auto& take : bank.fieldTakes (field))
        {
            const auto figures = handpan::analysis::analyseTake (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                                 take.length(), take.sampleRate,
                                                                 handpan::recordedNotes[(size_t) field]);
            const auto name = index < names.size() ? names[index] : juce::String (index + 1);
            std::cout << handpan::analysis::formatFigures (name, figures) << "\n";
            ++index;
        }
    }
    return bank.takeCount() > 0 ? 0 : 1;
}
