#pragma once

#include <array>
#include <cstddef>

namespace vantorel::echo
{

/** Where a head finds a moment on a tape that has changed its rate.

    The tape is one circular delay line that records one sample per tick of the oversampled rate
    it runs at. After a change of factor class it holds stretches recorded at different rates: a
    head that reads a moment some time back must read each stretch at the rate it was recorded,
    or it plays the older stretch faster or slower than it was heard (an octave off for a change
    between neighbouring classes). Every reader of the tape asks this one type where a moment
    lies: the feedback head and the playback heads while recording, and the heads of a factor
    fading out after a change, so that what is heard is what is fed back, at the tape's own pitch.

    Plain C++, no allocation; the audio thread alone uses it. */
class TapeStretches
{
public:
    /** Changes of rate noted at once; with more the oldest is forgotten (what lies before the
        next one counts as recorded at that one's rate). */
    static constexpr int capacity = 4;

    /** A stretch of tape recorded at one factor class, from `start` up to the next stretch's start
        (or up to where the reader stands). */
    struct Stretch
    {
        int start = -1; ///< -1: from as far back as the tape goes
        int factorClass = 8;
    };

    /** How many stretches are noted: 0 while the tape reads at one rate, else 2 or more. */
    int size() const noexcept { return count; }
    const Stretch& operator[] (int index) const noexcept { return stretches[static_cast<std::size_t> (index)]; }

    /** The tape reads at one rate again (after preparing or clearing it). */
    void clear() noexcept { count = 0; }

    /** From `writeIndex` on the tape records at `toClass`, where it recorded at `fromClass`. */
    void begin (int writeIndex, int fromClass, int toClass) noexcept;

    /** The newest stretch counts as recorded at `factorClass`: its samples were re-timed to that
        rate. Back at the rate of the stretch before, the two are one; a tape back at one rate
        has no change left to read across. */
    void retimeNewest (int factorClass) noexcept;

    /** The tape position of the moment `back` samples before `end`, counted at the rate of the
        stretch `newest` (the one `end` lies in), reading each older stretch at its own rate; in
        [0, tapeLength). A reader in the oldest stretch (`newest` 0) reads the tape at one rate. */
    double positionBefore (int end, double back, int newest, int tapeLength) const noexcept;

    /** Forgets every change once the newest stretch, up to `writeIndex`, spans more than `reach`
        samples: no head reads further back than that, so all of them read the current rate. */
    void endOncePast (int writeIndex, double reach, int tapeLength) noexcept;

private:
    std::array<Stretch, capacity> stretches {};
    int count = 0;
};

} // namespace vantorel::echo
