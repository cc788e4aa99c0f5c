#include "SteppedIntParameter.h"

namespace handpan
{
SteppedIntParameter::~SteppedIntParameter() = default;
} // namespace handpan
