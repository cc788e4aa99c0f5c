#include "parameters/SwitchParameter.h"

namespace handpan
{
SwitchParameter::~SwitchParameter() = default;

float SwitchParameter::getValue() const
{
    // get() is true for a stored value of 0.5 and above.
    return get() ? 1.0f : 0.0f;
}
} // namespace handpan
