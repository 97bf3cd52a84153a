/*
 * Reads and writes WAV files for the host, with paths resolved against the working directory.
 * Reading loads the whole file into one float buffer and refuses lengths that do not fit in an
 * int. Writing replaces any existing file with 32-bit float samples at the given rate.
 */
#include "WavFiles.h"

#include "HostError.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vantorel::testhost
{
namespace
{
constexpr int floatBitsPerSample = 32;

juce::File fileAt (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}
} // namespace

AudioFile readWav (const std::string& path)
{
    const auto file = fileAt (path);

    if (! file.existsAsFile())
        throw HostError (ExitCode::missingFile, "file not found: " + path);

    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream; true lets the format delete it if opening
    // fails.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        throw HostError (ExitCode::ioFailed, "not a readable WAV file: " + path);

    // AudioBuffer sizes are ints, so longer files cannot be held.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw HostError (ExitCode::ioFailed, "WAV file too long: " + path);

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
        throw HostError (ExitCode::ioFailed, "could not read the samples of " + path);

    return audio;
}

void writeWav (const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const auto file = fileAt (path);
    // Deleted first, because an output stream on an existing file would write after its old
    // contents.
    file.deleteFile();

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        throw HostError (ExitCode::ioFailed, "could not write " + path);

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), floatBitsPerSample, {}, 0));

    if (writer == nullptr)
        throw HostError (ExitCode::ioFailed, "could not write a WAV file at " + path);

    // Released only once the writer exists, so if creating the writer fails, the unique_ptr still
    // frees the stream.
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
        throw HostError (ExitCode::ioFailed, "could not write the samples to " + path);
}

} // namespace vantorel::testhost
