#pragma once

#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/tapecore/PairMath.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"

// The tape core's table reads and small functions under one name for one channel (double) and
// for two side by side (DoublePair), so that a stage's body is written once for either: the
// scalar forms, and their two-lane forms from PairMath.h, which give each lane's bits.
namespace vantorel::machine::tapecore::laneForms
{

inline double follow (double state, double v, double attack, double release) noexcept
{
    return tapecore::follow (state, v, attack, release);
}
inline DoublePair follow (DoublePair state, DoublePair v, DoublePair attack, DoublePair release) noexcept
{
    return pairmath::follow (state.v, v.v, attack.v, release.v);
}

inline double power (const PowerTable& table, double p) noexcept
{
    return table (p);
}
inline DoublePair power (const PowerTable& table, DoublePair p) noexcept
{
    return pairmath::power (table, p.v);
}

inline double langevinValue (const dsp::LangevinTable& table, double x) noexcept
{
    return dsp::langevin (table, x).value;
}
inline DoublePair langevinValue (const dsp::LangevinTable& table, DoublePair x) noexcept
{
    return pairmath::langevinValue (table, x.v);
}

inline double antiderivative (const dsp::SaturationTable& table, double x) noexcept
{
    return dsp::lookupAntiderivative (table, x);
}
inline DoublePair antiderivative (const dsp::SaturationTable& table, DoublePair x) noexcept
{
    return pairmath::lookupAntiderivative (table, x.v);
}

} // namespace vantorel::machine::tapecore::laneForms
