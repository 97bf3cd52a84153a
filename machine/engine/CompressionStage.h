#pragma once

namespace vantorel::machine
{

/** Tape compression: a linked compressor on the part above 200 Hz of up to two channels,
    with a make-up gain that follows the energy lost. */
struct CompressionStage
{
    double sampleRate = 0.0;
    double speedFactor = 1.0;
    double timeScale = 1.0;
    double amount = 0.0;
    double exponent = 0.0;
    double gainFloor = 1.0;
    double bandSplitCoeff = 0.0;
    double lowState[2]{};
    double fastAttack = 0.0, fastRelease = 0.0, slowAttack = 0.0, slowRelease = 0.0;
    double fastEnv = 0.0, slowEnv = 0.0;
    double energyCoeff = 0.0;
    double makeupGain = 1.0;
    double inEnergy = 0.0, outEnergy = 0.0;

    /** Band split, envelope and energy time constants for a rate and a tape speed (ips). */
    void setSpeed (double fs, double speedIps) noexcept;

    /** Amount (0..1), curve exponent and gain floor; drive in dB deepens the curve. */
    void setAmount (double compression, double drive) noexcept;

    /** Clears envelopes, filter and energy states; the make-up gain returns to 1. */
    void resetState() noexcept;

    /** The sum of every state resetState sets: finite exactly when each of them is. */
    double stateSum() const noexcept;

    /** Processes the first min (numChannels, 2) channels in place. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    static constexpr int pieceSamples = 64;

    /** A piece's detector results, handed from stage to stage. */
    struct Piece
    {
        double low[2][pieceSamples], high[2][pieceSamples];
        double inSum[pieceSamples], fastEnv[pieceSamples], slowEnv[pieceSamples], gain[pieceSamples];
    };

    void detect (float* const* channels, int linked, int offset, int count, Piece& piece) noexcept;
    void computeGains (int count, Piece& piece) const noexcept;
    void applyGains (float* const* channels, int linked, int offset, int count, const Piece& piece) noexcept;
};

} // namespace vantorel::machine
