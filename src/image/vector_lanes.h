// Sixteen bytes at a time, as the lanes of one vector (a GCC and Clang
// extension, made of whatever vector instructions the machine has: SSE2 on
// every x86-64, SIMD128 in WebAssembly).  A comparison of two vectors gives
// all ones in every lane where it holds and zeros elsewhere; lane_bits
// gathers that into one bit a lane, bit i for the byte at offset i, so that
// the first and the last lane where it holds are a count of zeros away.
// The fill tests its bytes so: sixteen at a time, where eight as the lanes of
// a word took twice the steps, which WebAssembly pays most for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

constexpr int VECTOR_LANES = 16;

using byte_vector = std::uint8_t __attribute__((vector_size(VECTOR_LANES)));

// What a comparison of two byte_vectors gives, as the machines' instructions
// that gather it take it.
using lane_truths = char __attribute__((vector_size(VECTOR_LANES)));

constexpr std::uint32_t ALL_LANES = (1U << VECTOR_LANES) - 1;

inline byte_vector vector_at(const std::uint8_t* bytes)
{
    byte_vector lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

// `value` in every lane.
inline byte_vector in_every_vector_lane(std::uint8_t value)
{
    return byte_vector{value, value, value, value, value, value, value, value,
                       value, value, value, value, value, value, value, value};
}

// The lanes of `truths` gathered by words alone, for machines without an
// instruction for it: of each half, the top bit of every byte, moved by one
// multiplication into the word's top byte, lane 0 lowest.
inline std::uint32_t lane_bits_by_words(lane_truths truths)
{
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof truths);
    std::memcpy(halves, &truths, sizeof halves);
    const auto gathered = [](std::uint64_t half) {
        if constexpr (std::endian::native == std::endian::big) {
            half = __builtin_bswap64(half);  // lane 0 into the lowest byte
        }
        constexpr std::uint64_t TOPS = 0x8080808080808080;
        constexpr std::uint64_t GATHER = 0x0102040810204080;  // byte k's top bit to bit 56 + k
        return static_cast<std::uint32_t>((((half & TOPS) >> 7U) * GATHER) >> 56U);
    };
    return gathered(halves[0]) | (gathered(halves[1]) << 8U);
}

// Bit i set where lane i of `truths` is all ones.
inline std::uint32_t lane_bits(lane_truths truths)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(truths));
#elif defined(__wasm_simd128__)
    return static_cast<std::uint32_t>(__builtin_wasm_bitmask_i8x16(truths));
#else
    return lane_bits_by_words(truths);
#endif
}

// Bit i set where byte i of the sixteen from `bytes` is at least `least`'s
// lane i.
inline std::uint32_t lanes_at_least(const std::uint8_t* bytes, byte_vector least)
{
    return lane_bits(reinterpret_cast<lane_truths>(vector_at(bytes) >= least));
}

// The first and the last lane set in `bits`, which are not 0.
inline std::int32_t first_lane(std::uint32_t bits)
{
    return std::countr_zero(bits);
}

inline std::int32_t last_lane(std::uint32_t bits)
{
    return 31 - std::countl_zero(bits);
}
