#pragma once

#include "machine/engine/AirShelf.h"
#include "machine/engine/common/Biquad.h"
#include "machine/engine/CompressionStage.h"
#include "machine/engine/tapecore/TapeCoreChannel.h"
#include "machine/engine/voicing/VoicingChannel.h"
#include "machine/engine/wowflutter/WowFlutterStage.h"
#include "shared/dsp/SpeedEq.h"
#include "shared/dsp/CharacterMode.h"

#include <array>
#include <memory>
#include <vector>

namespace vantorel::machine
{

/** The Machine's tape engine: record emphasis, tape core, voicing, playback losses, wow and
    flutter, tape compression and air, for one or two channels at one host rate and one
    oversampling factor.

    A plain record. create and prepare allocate and run off the audio thread; setParameters
    and process run on the thread that owns the engine, never at the same time, and allocate
    nothing, lock nothing and make no system call. */
class MachineEngine
{
public:
    static constexpr double maxSampleRateHz = 50000.0;
    static constexpr int minBlockSize = 64;
    static constexpr int maxEqChannels = 2;

    /** Returns a prepared engine with the default settings, or null for a rate that is not
        positive, NaN or above 50000 Hz, or a channel count other than 1 or 2. */
    static std::unique_ptr<MachineEngine> create (double sampleRate, int maxBlockSize, int numChannels);

    ~MachineEngine();

    /** While needsPrepare is set: clears it and rebuilds the speed EQ, the core and voicing
        channels, the compression stage and the air shelf for the current settings fields.
        Keeps the wow-and-flutter stage, the air states and the core scratch. */
    void prepare();

    /** Applies the seven tape settings. A call equal to the last one does nothing; otherwise only
        the coefficient groups that depend on what changed are recomputed. */
    void setParameters (CharacterMode mode,
                        double newDrive,
                        double newCharacterValue,
                        double newSpeedIps,
                        double newCompression,
                        double newAir,
                        double newWowFlutter) noexcept;

    /** Processes a chunk in place on the first min (numChannelsToProcess, numChannels) channels.
        Chunks longer than maxBlock are processed in pieces. A chunk that drives any state
        non-finite (an infinity or NaN in the input) resets the engine after it, so that no
        feedback path stays stuck and the next chunk sounds again. */
    void process (float* const* channels, int numChannelsToProcess, int numSamples) noexcept;

    /** Clears all running signal state in place; coefficients and settings stay. */
    void resetState() noexcept;

    /** True while every filter, envelope and level state outside the tape core is finite (the
        core channels guard their own). */
    bool stateIsFinite() const noexcept;

    /** Delay from input to output in host samples: the first core channel's, or 8 without one. */
    int getLatencySamples() const noexcept;

    /** Samples from the first input until every output sample comes from input this engine has
        processed: the latency plus how far back the wow-and-flutter reads reach. */
    int getWarmUpSamples() const noexcept { return getLatencySamples() + wow.readReachSamples(); }

    /** Takes over another engine's place in the wow-and-flutter modulation, so that an engine
        replacing it wobbles in step with it. */
    void continueFrom (const MachineEngine& other) noexcept { wow.continueFrom (other.wow); }

    //==============================================================================
    double sampleRate = 0.0;
    int maxBlock = 0;
    int numChannels = 0;

    // The settings last applied, and those the next prepare builds for.
    double drive = 0.0;            // dB
    double characterValue = 100.0; // 100 neutral
    double speedIps = 15.0;
    double compression = 0.0; // 0..1
    double air = 0.0;         // 0..1
    double wowFlutter = 0.0;  // 0..150
    int oversamplingFactor = 4;
    CharacterMode characterMode = characterModes::balanced;
    bool needsPrepare = true;

    // Stages.
    dsp::SpeedEq speedEq;
    std::array<std::array<BiquadState, maxEqChannels>, 4> speedEqStates{}; // [slot][channel]
    std::vector<TapeCoreChannel> coreChannels;
    std::vector<VoicingChannel> voicingChannels;        // empty before the first prepare
    std::unique_ptr<CompressionStage> compressionStage; // null before the first prepare
    WowFlutterStage wow;
    AirShelf airShelf;
    std::vector<BiquadState> airStates;

    std::vector<std::vector<float>> coreOut; // per channel, maxBlock samples

private:
    MachineEngine() = default;

    void processPiece (float* const* channels, int n, int numSamples) noexcept;
    void runSpeedEqPair (float* const* channels, int n, int numSamples, int firstSlot) noexcept;
    void updateAirShelf() noexcept;
};

} // namespace vantorel::machine
