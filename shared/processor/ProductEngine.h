#pragma once

namespace vantorel
{

/** What the oversampled frame needs from a product engine; the product's own engine step does
    the rest. Plain C++: an engine sees nothing of the processor, its services or its editor. */
class ProductEngine
{
public:
    virtual ~ProductEngine() = default;

    /** The delay of the processed signal in base-rate samples; fixed for the engine's life. */
    virtual int getLatencySamples() const noexcept = 0;

    /** Clears all signal state (audio thread, no allocation). */
    virtual void reset() noexcept = 0;
};

} // namespace vantorel
