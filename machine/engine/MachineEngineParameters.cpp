/*
 * Applies new tape settings to an engine that is already built, recomputing only the coefficient
 * groups each changed setting reaches. setParameters stores the raw values, sanitises them once,
 * and hands the finite copies to the wow-and-flutter stage, the core and voicing channels, the
 * speed EQ, the compression stage and the air shelf. updateAirShelf is shared with prepare, so
 * both build the shelf the same way.
 */
#include "machine/engine/MachineEngine.h"

#include "machine/engine/SettingGuards.h"

namespace vantorel::machine
{

void MachineEngine::setParameters (CharacterMode mode,
                                   double newDrive,
                                   double newCharacterValue,
                                   double newSpeedIps,
                                   double newCompression,
                                   double newAir,
                                   double newWowFlutter) noexcept
{
    // Plain equality on purpose: a NaN never equals anything, so it always counts as a change.
    const bool modeChanged = mode != characterMode;
    const bool driveChanged = !(newDrive == drive);
    const bool characterChanged = !(newCharacterValue == characterValue);
    const bool speedChanged = !(newSpeedIps == speedIps);
    const bool compressionChanged = !(newCompression == compression);
    const bool airChanged = !(newAir == air);
    const bool wowChanged = !(newWowFlutter == wowFlutter);

    // A repeated call returns before any field is written, so sending the same settings every
    // block costs seven comparisons and recomputes nothing.
    if (!(modeChanged || driveChanged || characterChanged || speedChanged || compressionChanged ||
          airChanged || wowChanged))
        return;

    // Speed and character family together reach the speed EQ, the head bump and the compression
    // stage's speed; drive and character value reach the tone and voicing gains.
    const bool speedOrFamily = speedChanged || modeChanged;
    const bool driveOrCharacter = driveChanged || characterChanged;

    // The raw values are stored, a NaN included, so a later call repeating that NaN still counts
    // as a change; only the sanitised copy s reaches a coefficient.
    characterMode = mode;
    drive = newDrive;
    characterValue = newCharacterValue;
    speedIps = newSpeedIps;
    compression = newCompression;
    air = newAir;
    wowFlutter = newWowFlutter;

    const auto s = sanitisedSettings (drive, characterValue, speedIps, compression, air, wowFlutter);

    // The wow stage takes the speed as well as its amount, so a speed or family change sets it
    // again even when the amount is unchanged.
    if (wowChanged || speedOrFamily)
        wow.setAmount (s.wowFlutter, s.speedIps);

    if (driveOrCharacter || speedOrFamily)
    {
        for (auto& core : coreChannels)
            core.setToneParameters (mode, s.drive, s.characterValue, s.speedIps);

        for (auto& v : voicingChannels)
        {
            // Without a speed or family change the channel's own stored speed is passed back, so
            // only the drive and character parts move.
            v.setVoicing (v.sampleRate, s.drive, s.characterValue, speedOrFamily ? s.speedIps : v.speedIps);
            v.setHarmonics (s.drive);

            // A speed or family change rebuilds the head bump for the new speed, keeping the bump
            // amount it already holds; otherwise only its drive-dependent band saturation is
            // updated.
            if (speedOrFamily)
                configureHeadBump (v.headBump, v.headBump.channelIndex, mode, v.sampleRate, s.speedIps,
                                   v.headBump.bumpAmount, s.drive);
            else
                updateBandSaturation (v.headBump, v.sampleRate, v.speedIps, s.drive);

            v.setSoftener (s.drive);
        }
    }

    // A change of character value alone keeps the speed EQ: its tilt follows the value in force
    // at the last speed or family change.
    if (speedOrFamily)
    {
        dsp::configureSpeedEq (speedEq, mode, sampleRate, s.speedIps, s.characterValue);

        if (compressionStage != nullptr)
            compressionStage->setSpeed (sampleRate, s.speedIps);
    }

    // Applied on any change because the amount depends on drive as well as compression; on a speed
    // change it follows setSpeed, as in prepare.
    if (compressionStage != nullptr)
        compressionStage->setAmount (s.compression, s.drive);

    if (airChanged)
        updateAirShelf();
}

void MachineEngine::updateAirShelf() noexcept
{
    // Reads the stored air field, so a NaN left there by setParameters builds the shelf for
    // defaultAir.
    airShelf.update (finiteOr (air, defaultAir), sampleRate);
}

} // namespace vantorel::machine
