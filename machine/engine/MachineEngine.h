#pragma once

#include "shared/processor/ChoiceRows.h"

#include <memory>

namespace vantorel::machine
{

/** The Machine's tape engine: emphasis, tape core, voicing, playback losses, wow and flutter,
    tape compression and air, for one or two channels at one host rate and one oversampling
    factor. Plain record: create, setParameters between chunks, process on the owning thread. */
class MachineEngine
{
public:
    /** Returns a prepared engine, or null for an unsupported rate (above 50000 Hz, not positive,
        NaN) or a channel count other than 1 or 2. */
    static std::unique_ptr<MachineEngine> create (double sampleRate, int maxBlockSize, int numChannels);

    ~MachineEngine();

    /** Rebuilds the speed EQ, core and voicing channels, compression stage and air shelf for
        the current fields, but only while needsPrepare is set. Allocates: never on the audio thread. */
    void prepare();

    /** Applies the seven tape settings; recomputes only the coefficient groups that changed. */
    void setParameters (CharacterMode mode,
                        double newDrive,
                        double newCharacterValue,
                        double newSpeedIps,
                        double newCompression,
                        double newAir,
                        double newWowFlutter);

    /** Processes a chunk in place; no allocation, lock or system call. Chunks longer than
        maxBlock are processed in pieces. */
    void process (float* const* channels, int numChannelsToProcess, int numSamples) noexcept;

    /** Clears all running signal state, keeping coefficients; allocation-free. */
    void resetState() noexcept;

    /** Delay from input to output in host samples: the first core channel's, or 8 without one. */
    int getLatencySamples() const noexcept;

    // Settings last applied (setParameters) or to be prepared for (prepare).
    double sampleRate = 0.0;
    int maxBlock = 0;
    int numChannels = 0;
    double drive = 0.0;
    double characterValue = 100.0;
    double speedIps = 15.0;
    double compression = 0.0;
    double air = 0.0;
    double wowFlutter = 0.0;
    int oversamplingFactor = 4;
    CharacterMode characterMode = characterModes::balanced;
    bool needsPrepare = true;

private:
    MachineEngine() = default;
};

} // namespace vantorel::machine
