/*
 * Marks the ink of a scanned or photographed drawing and judges whether the picture is such a
 * drawing at all. find_ink sums luma into a table, compares each pixel with the mean of its
 * window, and has remove_specks clear small pieces from the resulting mask.
 * looks_like_ink_on_paper reads that mask beside the same image, so find_ink must have succeeded
 * first.
 */
#include "picture/line_art.h"

#include <algorithm>
#include <array>

// A 1280 x 800 picture gives 1280 / 16 = 80, a window 161 pixels wide.
std::uint32_t ink_window_radius(picture_size size)
{
    return std::max<std::uint32_t>(4, std::max(size.width, size.height) / 16);
}

// 500 x 400 pixels give 3 + 1 = 4; the division rounds down, so smaller pictures keep pieces of 3.
std::size_t least_ink_piece(picture_size size)
{
    return 3 + ((static_cast<std::size_t>(size.width) * size.height) / 200000);
}

namespace {

// Takes away the 8-connected pieces of ink smaller than `least`, walking each
// piece with an explicit stack of pixel positions (`stack`, one a pixel).
void remove_specks(picture_size size, heap_array<std::uint8_t>& ink, heap_array<std::uint32_t>& stack,
                   std::size_t least)
{
    constexpr std::uint8_t SEEN = 2;
    const std::uint32_t width = size.width;
    const std::uint32_t height = size.height;
    for (std::uint32_t start = 0; start < ink.size(); ++start) {
        if (ink[start] != 1) {
            continue;
        }
        // The piece's pixels gather at the stack's bottom: [0, found) are
        // walked, [walked, found) wait for their neighbours to be looked at.
        std::size_t found = 0;
        stack[found++] = start;
        // Marked when pushed, not when walked, so a pixel enters the stack at most once and one
        // slot a pixel is enough.
        ink[start] = SEEN;
        for (std::size_t walked = 0; walked < found; ++walked) {
            const std::uint32_t at = stack[walked];
            const std::uint32_t x = at % width;
            const std::uint32_t y = at / width;
            for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, height - 1); ++ny) {
                for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, width - 1); ++nx) {
                    const std::uint32_t next = (ny * width) + nx;
                    if (ink[next] == 1) {
                        ink[next] = SEEN;
                        stack[found++] = next;
                    }
                }
            }
        }
        const std::uint8_t kept = found >= least ? 1 : 0;
        for (std::size_t i = 0; i < found; ++i) {
            ink[stack[i]] = static_cast<std::uint8_t>(kept + 2);  // 3 kept, 2 gone, both seen
        }
    }
    // The marks become 1 and 0 only here: a kept piece set back to 1 during the scan would be
    // walked again from its next pixel.
    std::transform(ink.begin(), ink.end(), ink.begin(), [](std::uint8_t pixel) { return pixel == 3 ? 1 : 0; });
}

}  // namespace

bool find_ink(const rgb_image& image, heap_array<std::uint8_t>& ink)
{
    const std::uint32_t width = image.size.width;
    const std::uint32_t height = image.size.height;
    // The sums of luma over every rectangle from the top left (an integral
    // image), one row and one column more than the image.
    heap_array<std::uint64_t> sums;
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    // The sums' first row and column are never written and rely on take's zeros. After a false
    // return the mask may be empty or unfinished.
    if (!ink.take(image.count()) || !sums.take(stride * (static_cast<std::size_t>(height) + 1))) {
        return false;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint64_t row = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            row += luma_of(image.pixels[(static_cast<std::size_t>(y) * width) + x]);
            sums[((y + 1) * stride) + x + 1] = sums[(y * stride) + x + 1] + row;
        }
    }
    const std::uint32_t radius = ink_window_radius(image.size);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t top = y > radius ? y - radius : 0;
        const std::uint32_t bottom = std::min(height, y + radius + 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t left = x > radius ? x - radius : 0;
            const std::uint32_t right = std::min(width, x + radius + 1);
            // The subtractions may pass below zero; unsigned arithmetic wraps, and the last
            // addition brings the true sum back.
            const std::uint64_t sum = sums[(bottom * stride) + right] - sums[(top * stride) + right] -
                                      sums[(bottom * stride) + left] + sums[(top * stride) + left];
            const std::uint64_t count = std::uint64_t{bottom - top} * (right - left);
            const unsigned luma = luma_of(image.pixels[(static_cast<std::size_t>(y) * width) + x]);
            // Luma below 85 % of the mean, multiplied out to avoid a division: with a mean of 200,
            // 169 is ink and 170 is not.
            const bool darker = luma * count * 100 < sum * (100 - INK_DARKER_PERCENT);
            // Inside a broad black area the mean is dark as well, so only the fixed limit finds
            // ink there.
            ink[(static_cast<std::size_t>(y) * width) + x] = darker || luma < ALWAYS_INK ? 1 : 0;
        }
    }
    heap_array<std::uint32_t> stack;
    if (!stack.take(image.count())) {
        return false;
    }
    remove_specks(image.size, ink, stack, least_ink_piece(image.size));
    return true;
}

bool looks_like_ink_on_paper(const rgb_image& image, const heap_array<std::uint8_t>& ink)
{
    std::size_t ink_count = 0;
    std::array<std::uint64_t, 3> paper{};
    for (std::size_t i = 0; i < image.count(); ++i) {
        if (ink[i] != 0) {
            ++ink_count;
        } else {
            paper[0] += red_of(image.pixels[i]);
            paper[1] += green_of(image.pixels[i]);
            paper[2] += blue_of(image.pixels[i]);
        }
    }
    const std::size_t total = image.count();
    // The last test turns away an image of no pixels, where 0 passes the other two.
    if (ink_count * 2000 < total || ink_count * 10 > total * 4 || ink_count == total) {
        return false;
    }
    // Each channel weighed so that the paper comes out grey: a warm lamp's
    // yellow is the light's, not the drawing's.
    const std::uint64_t paper_level = std::max<std::uint64_t>(1, (paper[0] + paper[1] + paper[2]) / 3);
    std::array<std::uint64_t, 3> weights{};
    for (std::size_t c = 0; c < 3; ++c) {
        // Weights are in 256ths, held between a half and double. Paper averaging 240, 220, 170 has
        // level 210 and weights 224, 244, 316, which bring it to 210, 209, 209: a chroma of 1
        // where the raw 70 would count as strong colour.
        weights[c] = std::clamp<std::uint64_t>((paper_level * 256) / std::max<std::uint64_t>(1, paper[c]), 128, 512);
    }
    constexpr unsigned STRONG_COLOUR = 56;
    std::size_t coloured = 0;
    for (std::size_t i = 0; i < image.count(); ++i) {
        const std::uint64_t red = (red_of(image.pixels[i]) * weights[0]) >> 8;
        const std::uint64_t green = (green_of(image.pixels[i]) * weights[1]) >> 8;
        const std::uint64_t blue = (blue_of(image.pixels[i]) * weights[2]) >> 8;
        const std::uint64_t chroma = std::max({red, green, blue}) - std::min({red, green, blue});
        if (chroma > STRONG_COLOUR) {
            ++coloured;
        }
    }
    return coloured * 4 <= ink_count;
}
