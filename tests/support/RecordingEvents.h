#pragma once

#include "processor/UiEvent.h"

#include <vector>

namespace handpan::testing
{
/** An editor component with the events it posts kept for the test as well as handed on to the
    processor. */
template <typename Component>
struct RecordingEvents : Component
{
    using Component::Component;
    void post (const UiEvent& event) override
    {
        events.push_back (event);
        Component::post (event);
    }
    std::vector<UiEvent> events;
};
} // namespace handpan::testing
