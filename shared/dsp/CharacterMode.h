#pragma once

#include <cstdint>

namespace vantorel
{

/** Tape family of a character row: 0 vintage, 1 balanced, 2 modern; anything else acts as balanced. */
using CharacterMode = std::uint8_t;

namespace characterModes
{
constexpr CharacterMode vintage = 0;
constexpr CharacterMode balanced = 1;
constexpr CharacterMode modern = 2;
} // namespace characterModes

} // namespace vantorel
