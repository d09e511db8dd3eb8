// Eight bytes at a time, as the lanes of one 64-bit word read from memory:
// the decoder's runs, the encoder's run lengths and the pieces' scan for
// matter pass bytes so (the fill tests sixteen at a time, vector_lanes.h).  A word is read and written by
// memcpy (any alignment), so its lanes keep memory order on either byte
// order, and a lane is told from its place in the word accordingly.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr int LANES = sizeof(std::uint64_t);

// `value` in every lane.
constexpr std::uint64_t in_every_lane(std::uint8_t value)
{
    return 0x0101010101010101ULL * value;
}

inline std::uint64_t lanes_at(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first lane (the lowest address, 0 to 7) and the last one that is not
// zero, in a word that is not zero.
constexpr int first_nonzero_lane(std::uint64_t word)
{
    return (std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word)) / LANES;
}

constexpr int last_nonzero_lane(std::uint64_t word)
{
    return LANES - 1 -
           (std::endian::native == std::endian::little ? std::countl_zero(word) : std::countr_zero(word)) / LANES;
}
