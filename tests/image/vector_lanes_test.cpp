#include "image/vector_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

TEST(VectorLanes, BitsAreTheLanesAtLeastTheLeastOnEveryWay)
{
    // Bytes drawn around the least, each lane's bit against a plain
    // comparison: the machine's instruction and the words' multiplication,
    // which machines without one use, give the same, and the first and last
    // lanes are those a scan from either end finds.
    std::mt19937 random(16);
    for (int round = 0; round < 20000; ++round) {
        const auto least = static_cast<std::uint8_t>(random());
        std::array<std::uint8_t, VECTOR_LANES> bytes{};
        std::uint32_t expected = 0;
        for (int i = 0; i < VECTOR_LANES; ++i) {
            // Every value, or the least and its neighbours.
            const int near = least + static_cast<int>(random() % 3U) - 1;
            bytes[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(round % 2 == 0 ? static_cast<int>(random() % 256U) : near);
            expected |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(i)] >= least) << i;
        }
        const byte_vector lanes = vector_at(bytes.data());
        const auto truths = reinterpret_cast<lane_truths>(lanes >= in_every_vector_lane(least));
        ASSERT_EQ(lanes_at_least(bytes.data(), in_every_vector_lane(least)), expected) << "round " << round;
        ASSERT_EQ(lane_bits_by_words(truths), expected) << "round " << round;
        if (expected != 0) {
            int first = 0;
            while ((expected >> first & 1U) == 0) {
                ++first;
            }
            int last = VECTOR_LANES - 1;
            while ((expected >> last & 1U) == 0) {
                --last;
            }
            ASSERT_EQ(first_lane(expected), first);
            ASSERT_EQ(last_lane(expected), last);
        }
    }
}
