/*
 * Checks that the dsp library links and reports version 1.
 */
#include <gtest/gtest.h>

namespace vantorel::dsp
{
int libraryVersion() noexcept;

TEST (DspLibrary, Links)
{
    EXPECT_EQ (libraryVersion(), 1);
}
} // namespace vantorel::dsp
