#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace handpan
{
/** A process-wide holder for an object that every processor of the process shares.

    The holder keeps only a weak reference, so the object dies with the last processor that
    holds it and the next processor builds it again. Building happens inside the spin lock, so
    a second processor created at the same moment waits and then shares the same object. */
template <typename Object>
class SharedObjectHolder
{
public:
    template <typename Factory>
    std::shared_ptr<const Object> obtain (Factory&& make)
    {
        const juce::SpinLock::ScopedLockType hold (lock);

        if (auto existing = object.lock())
            return existing;

        std::shared_ptr<const Object> created = make();
        object = created;
        return created;
    }

    std::shared_ptr<const Object> obtain()
    {
        return obtain ([] { return std::make_shared<const Object>(); });
    }

    /** True while some processor still holds the object. */
    bool isAlive() const
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        return ! object.expired();
    }

private:
    mutable juce::SpinLock lock;
    std::weak_ptr<const Object> object;
};
} // namespace handpan
