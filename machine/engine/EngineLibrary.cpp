// Anchors the engine library while it has no other sources.
namespace vantorel::machine
{
int engineLibraryVersion() noexcept
{
    return 1;
}
} // namespace vantorel::machine
