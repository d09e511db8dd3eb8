/*
 * Checks the palette trailer that prepare_template builds, which is a marker byte of 12 and then
 * 256 three-byte entries. Entries 0 to 63 must hold the fixed colours of template_palette; the
 * rest must hold the input's own palette or, when the input has no marker, a grey ramp. The
 * PrepareTemplate tests build a whole file in memory, pass it through prepared_trailer and compare
 * the result entry by entry.
 */
#include "library/template_maker.h"

#include <gtest/gtest.h>

#include <set>

#include "model/pcx_model.h"

namespace {

using colour = std::array<std::uint8_t, 3>;

// Entry 0 lies in bytes 1 to 3, after the marker, and entry 255 in bytes 766 to 768.
colour entry(const bytes& trailer, std::size_t index)
{
    return {trailer[1 + (3 * index)], trailer[2 + (3 * index)], trailer[3 + (3 * index)]};
}

bytes prepared_trailer(const bytes& input, pcx_header& header)
{
    pcx_palette_trailer trailer{};
    prepare_template(input.data(), static_cast<std::uint32_t>(input.size()), header, trailer);
    return bytes(trailer.begin(), trailer.end());
}

}  // namespace

TEST(TemplatePalette, FixedSchemeOf64DistinctColours)
{
    // Each component follows two index bits, three apart: neither set gives 0, the lower alone
    // 255, the upper alone 85, both 170. Index 9 sets bits 0 and 3, hence 170 in the last
    // component.
    const std::vector<std::pair<int, colour>> telling = {
        {0, {0, 0, 0}},        {1, {0, 0, 255}},   {2, {0, 255, 0}},     {3, {0, 255, 255}}, {4, {255, 0, 0}},
        {5, {255, 0, 255}},    {6, {255, 255, 0}}, {7, {255, 255, 255}}, {8, {0, 0, 85}},    {9, {0, 0, 170}},
        {15, {255, 255, 170}}, {16, {0, 85, 0}},   {32, {85, 0, 0}},     {56, {85, 85, 85}}, {63, {170, 170, 170}},
    };
    for (const auto& [index, expected] : telling) {
        EXPECT_EQ(template_palette[static_cast<std::size_t>(index)], expected) << index;
    }
    const std::set<colour> distinct(template_palette.begin(), template_palette.end());
    EXPECT_EQ(distinct.size(), 64U);
}

TEST(PrepareTemplate, KeepsTheHeaderAndTheInputPalette)
{
    const bytes input = pcx_file(blank_picture(30, 30, 2));
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), input.begin()));
    const bytes input_trailer(input.end() - 769, input.end());
    EXPECT_EQ(trailer[0], 12);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(entry(trailer, i), i < 64 ? template_palette[i] : entry(input_trailer, i)) << i;
    }
}

TEST(PrepareTemplate, SmallestInputHasItsPaletteInTheHeadersLastByte)
{
    // 896 bytes: the trailer's place begins at the header's last byte, 127.
    bytes input = pcx_header_bytes(pcx_window(4, 4));
    input[127] = 12;
    for (int i = 0; i < 768; ++i) {
        // The product wraps at 256, so entry 64 is 192, 197, 202; no entry is grey, so a grey ramp
        // could not pass for this palette.
        input.push_back(static_cast<std::uint8_t>(i * 5));
    }
    ASSERT_EQ(input.size(), 896U);
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    const bytes input_trailer(input.begin() + 127, input.end());
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(entry(trailer, i), i < 64 ? template_palette[i] : entry(input_trailer, i)) << i;
    }
}

TEST(PrepareTemplate, GreyRampWithoutTheMarker)
{
    bytes input = pcx_file(blank_picture(30, 30, 2), 0, false);
    // The marker's place is now byte 1000 - 769 = 231, well past the coded rows, where the padding
    // puts 0.
    input.resize(1000, 0);
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    EXPECT_EQ(trailer[0], 12);
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        EXPECT_EQ(entry(trailer, i), (i < 64 ? template_palette[i] : colour{grey, grey, grey})) << i;
    }
}
