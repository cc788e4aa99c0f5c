#include "Snapshots.h"

#include "../parameters/ParameterSlots.h"

namespace handpan
{
// Placeholder until the parameter set exists: the defaults.
PerformanceSnapshot makePerformanceSnapshot (const ParameterSlots&) { return {}; }
ChordSnapshot makeChordSnapshot (const ParameterSlots&, double tempo)
{
    ChordSnapshot c;
    c.tempo = tempo;
    return c;
}
} // namespace handpan
