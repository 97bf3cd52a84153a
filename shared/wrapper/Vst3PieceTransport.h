#pragma once

#include <pluginterfaces/vst/ivstprocesscontext.h>

namespace vantorel::vst3
{

/** The transport of a split block's piece that starts `offsetSamples` into the block, as a host
    handing over that piece on its own would give it: while the transport plays, the project
    position in samples and in quarter notes (at the block's tempo) and the last bar's start
    move on; the system time moves on always. The MIDI clock offset, which a host rounds its own
    way, is marked invalid after the first piece. Everything else stays as the block's. */
Steinberg::Vst::ProcessContext transportAt (const Steinberg::Vst::ProcessContext& block,
                                            Steinberg::int32 offsetSamples) noexcept;

} // namespace vantorel::vst3
