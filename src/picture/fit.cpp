#include "picture/fit.h"

#include <algorithm>
#include <cstdint>

#include "picture/colours.h"

picture_size fitted_size(picture_size size)
{
    if (size.width <= FIT_SIZE.width && size.height <= FIT_SIZE.height) {
        return size;
    }
    const double scale =
        std::min(static_cast<double>(FIT_SIZE.width) / size.width, static_cast<double>(FIT_SIZE.height) / size.height);
    const auto side = [scale](std::uint32_t length, std::uint32_t most) {
        // Rounded half away from zero, as round() would, without the maths
        // library: the product and 0.5, truncated, give round()'s result for
        // every product from 0.5 to far beyond 2^32, and one below 0.5 ends
        // at the least side, 1, either way.
        const auto scaled = static_cast<std::uint64_t>(length * scale + 0.5);  // NOLINT(bugprone-incorrect-roundings)
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(scaled, 1, most));
    };
    return {side(size.width, FIT_SIZE.width), side(size.height, FIT_SIZE.height)};
}

bool has_few_colours(const rgba_view& picture)
{
    first_colours colours;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* pixel = row_of(picture, y);
        for (std::uint32_t x = 0; x < picture.width; ++x, pixel += 4) {
            if (!colours.add(on_white(pixel))) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Where output column or row `at` of `scaled` starts in a side of `length`.
std::uint32_t box_start(std::uint32_t at, std::uint32_t length, std::uint32_t scaled)
{
    return static_cast<std::uint32_t>((std::uint64_t{at} * length) / scaled);
}

// The darkest pixel of a box, the first of equals.
struct darkest_pixel {
    rgb colour = WHITE;
    unsigned luma = 256;

    void meet(rgb candidate)
    {
        const unsigned candidate_luma = luma_of(candidate);
        if (candidate_luma < luma) {
            colour = candidate;
            luma = candidate_luma;
        }
    }
};

// The box's darkest pixel where it is ink against `colour`, else `colour`.
rgb kept_ink(rgb colour, const darkest_pixel& darkest)
{
    return luma_of(colour) >= darkest.luma + INK_CONTRAST ? darkest.colour : colour;
}

struct box_bounds {
    std::uint32_t x0, x1, y0, y1;
};

// Calls `meet` with every pixel of the box laid on white, row by row.
template <typename visit> void for_each_in_box(const rgba_view& picture, const box_bounds& box, visit meet)
{
    for (std::uint32_t y = box.y0; y < box.y1; ++y) {
        const std::uint8_t* pixel = row_of(picture, y) + (std::size_t{box.x0} * 4);
        for (std::uint32_t x = box.x0; x < box.x1; ++x, pixel += 4) {
            meet(on_white(pixel));
        }
    }
}

rgb mean_box(const rgba_view& picture, const box_bounds& box)
{
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    darkest_pixel darkest;
    for_each_in_box(picture, box, [&](rgb colour) {
        red += red_of(colour);
        green += green_of(colour);
        blue += blue_of(colour);
        darkest.meet(colour);
    });
    // Every box holds a pixel at least, for pictures are only scaled down.
    const std::uint64_t count = std::max<std::uint64_t>(1, std::uint64_t{box.x1 - box.x0} * (box.y1 - box.y0));
    const auto mean = [count](std::uint64_t sum) { return static_cast<unsigned>((sum + (count / 2)) / count); };
    return kept_ink(make_rgb(mean(red), mean(green), mean(blue)), darkest);
}

rgb most_frequent_box(const rgba_view& picture, const box_bounds& box, rgb* scratch)
{
    std::size_t count = 0;
    darkest_pixel darkest;
    for_each_in_box(picture, box, [&](rgb colour) {
        scratch[count++] = colour;
        darkest.meet(colour);
    });
    std::sort(scratch, scratch + count);
    rgb best = scratch[0];
    std::size_t best_run = 0;
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && scratch[i + run] == scratch[i]) {
            ++run;
        }
        if (run > best_run) {
            best_run = run;
            best = scratch[i];
        }
        i += run;
    }
    return kept_ink(best, darkest);
}

}  // namespace

bool picture_on_white(const rgba_view& picture, picture_size size, box_colour colour, rgb_image& image)
{
    if (!image.pixels.take(static_cast<std::size_t>(size.width) * size.height)) {
        return false;
    }
    image.size = size;
    rgb* out = image.pixels.data();
    if (size.width == picture.width && size.height == picture.height) {
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            const std::uint8_t* pixel = row_of(picture, y);
            for (std::uint32_t x = 0; x < picture.width; ++x, pixel += 4) {
                *out++ = on_white(pixel);
            }
        }
        return true;
    }
    // The largest box: a side of length L scaled to S has boxes of at most
    // ceil(L / S) pixels.
    heap_array<rgb> scratch;
    if (colour == box_colour::most_frequent) {
        const std::size_t widest = (picture.width + size.width - 1) / size.width;
        const std::size_t highest = (picture.height + size.height - 1) / size.height;
        if (!scratch.take(widest * highest)) {
            return false;
        }
    }
    for (std::uint32_t oy = 0; oy < size.height; ++oy) {
        const std::uint32_t y0 = box_start(oy, picture.height, size.height);
        const std::uint32_t y1 = box_start(oy + 1, picture.height, size.height);
        for (std::uint32_t ox = 0; ox < size.width; ++ox) {
            const box_bounds box{box_start(ox, picture.width, size.width), box_start(ox + 1, picture.width, size.width),
                                 y0, y1};
            *out++ =
                colour == box_colour::mean ? mean_box(picture, box) : most_frequent_box(picture, box, scratch.data());
        }
    }
    return true;
}
