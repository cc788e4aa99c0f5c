/*
 * Defines the overridden destructor out of line, with default behaviour.
 */
#include "parameters/SteppedIntParameter.h"

namespace handpan
{
SteppedIntParameter::~SteppedIntParameter() = default;
} // namespace handpan
