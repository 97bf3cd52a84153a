// Anchors the shared DSP library while it has no other sources.
namespace vantorel::dsp
{
int libraryVersion() noexcept
{
    return 1;
}
} // namespace vantorel::dsp
