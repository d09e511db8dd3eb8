/*
 * Draws test pictures by computation, so each run yields the same pixels. Strokes are held as
 * distance functions, and draw() turns a list of them into a map of pen cover and ink per pixel.
 * From that map one path mixes ink with lit, grainy paper, then blurs it and coarsens its blocks,
 * while the other writes clean outlines on white or on transparency. The entry point picks size,
 * strokes, pen and expected area count by name.
 */
#include "support/test_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// A closed outline or a pen line: its distance from a point, and the box
// outside which it leaves no mark.
struct stroke {
    // Measured in pixels to the middle of the pen line and never negative, so a circle marks its
    // outline and leaves its inside blank.
    std::function<double(double, double)> distance;
    double left, top, right, bottom;
    std::array<std::uint8_t, 3> ink;
};

stroke circle(double cx, double cy, double radius, double width, std::array<std::uint8_t, 3> ink)
{
    // Ink ends at half the pen plus 0.5 from the line, so this box is wide enough as long as the
    // width given here matches the pen given to draw(). A smaller box would cut the stroke off.
    const double reach = radius + width + 2;
    return {[=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius); },
            cx - reach,
            cy - reach,
            cx + reach,
            cy + reach,
            ink};
}

stroke segment(double x0, double y0, double x1, double y1, double width, std::array<std::uint8_t, 3> ink)
{
    const double reach = width + 2;
    return {[=](double x, double y) {
                const double dx = x1 - x0;
                const double dy = y1 - y0;
                // Projects the point onto the line as a fraction of its length, then holds it
                // between the ends, which rounds them. For the line from (400, 300) to (6000,
                // 300), the point (3200, 310) gives 0.5 and a distance of 10. The two ends must
                // differ, as the divisor is the squared length.
                const double along = std::clamp(((x - x0) * dx + (y - y0) * dy) / ((dx * dx) + (dy * dy)), 0.0, 1.0);
                return std::hypot(x - (x0 + (along * dx)), y - (y0 + (along * dy)));
            },
            std::min(x0, x1) - reach,
            std::min(y0, y1) - reach,
            std::max(x0, x1) + reach,
            std::max(y0, y1) + reach,
            ink};
}

// The pen's cover of each pixel, 0 to 255, anti-aliased over one pixel's
// width, and the ink of the stroke that covers it most.
struct cover {
    std::vector<std::uint8_t> amount;
    // Stays 0 where nothing is drawn, so the list of strokes must not be empty: both picture
    // makers look up this index for every pixel. One byte tells at most 256 strokes apart.
    std::vector<std::uint8_t> ink;  // an index of the strokes
};

// Width and height must be at least 1, or the clamps below get an upper bound under their lower
// one.
cover draw(std::uint32_t width, std::uint32_t height, const std::vector<stroke>& strokes, double pen)
{
    cover drawn{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0),
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
    for (std::size_t index = 0; index < strokes.size(); ++index) {
        const stroke& s = strokes[index];
        // A box may begin left of or above the picture, and a negative double must not be
        // converted to an unsigned number.
        const auto x0 = static_cast<std::uint32_t>(std::max(0.0, s.left));
        const auto y0 = static_cast<std::uint32_t>(std::max(0.0, s.top));
        const auto x1 = static_cast<std::uint32_t>(std::clamp(s.right, 0.0, width - 1.0));
        const auto y1 = static_cast<std::uint32_t>(std::clamp(s.bottom, 0.0, height - 1.0));
        for (std::uint32_t y = y0; y <= y1; ++y) {
            for (std::uint32_t x = x0; x <= x1; ++x) {
                const double d = s.distance(x + 0.5, y + 0.5);
                // With a pen of 6, a distance up to 2.5 gives 255, 3 gives 128 and 3.5 or more
                // gives 0.
                const auto amount =
                    static_cast<std::uint8_t>(std::lround(255 * std::clamp((pen / 2) + 0.5 - d, 0.0, 1.0)));
                const std::size_t at = (static_cast<std::size_t>(y) * width) + x;
                // Strokes that overlap keep the larger cover instead of adding up, and on a tie
                // the earlier stroke keeps its ink.
                if (amount > drawn.amount[at]) {
                    drawn.amount[at] = amount;
                    drawn.ink[at] = static_cast<std::uint8_t>(index);
                }
            }
        }
    }
    return drawn;
}

// A small generator of its own, so that every run makes the same pictures.
class noise {
public:
    // The lowest bit is set because a state of 0 would stay 0 through every shift and xor.
    explicit noise(std::uint32_t seed) : state_(seed | 1U) {}
    // Evenly from -amplitude to amplitude.
    double next(double amplitude)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return ((static_cast<double>(state_) / 4294967295.0) * 2 - 1) * amplitude;
    }

private:
    std::uint32_t state_;
};

std::uint8_t level(double value)
{
    // Clamped before the cast, since a byte would wrap: 262 becomes 255, not 6.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// `count` circles in a grid over the picture, far enough apart to stay
// separate shapes.
std::vector<stroke> circles(std::uint32_t width, std::uint32_t height, int columns, int rows, double pen,
                            const std::vector<std::array<std::uint8_t, 3>>& inks)
{
    std::vector<stroke> strokes;
    const double cell_width = static_cast<double>(width) / columns;
    const double cell_height = static_cast<double>(height) / rows;
    // Leaves a gap of 0.3 of the cell's smaller side. For 2480 x 3508 in 2 x 3 cells the radius is
    // about 409 and the vertical gap about 351 pixels.
    const double radius = std::min(cell_width, cell_height) * 0.35;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The count of strokes so far serves as the running index, so with four inks the fifth
            // circle takes the first again.
            const auto ink = inks[strokes.size() % inks.size()];
            strokes.push_back(circle((column + 0.5) * cell_width, (row + 0.5) * cell_height, radius, pen, ink));
        }
    }
    return strokes;
}

// Ink on paper of `paper` colour, lit by `light` (a factor for each point),
// with grain, a blur of the lens or the scanner and the blocks of a JPEG.
test_picture paper_picture(const std::string& name, std::uint32_t width, std::uint32_t height,
                           const std::vector<stroke>& strokes, double pen, const std::array<double, 3>& paper,
                           const std::function<double(double, double)>& light, double grain, int areas)
{
    const cover drawn = draw(width, height, strokes, pen);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> lit(pixels * 4);
    noise random(width * 31U + height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width) + x;
            const double light_here = light(static_cast<double>(x) / width, static_cast<double>(y) / height);
            const double amount = drawn.amount[at] / 255.0;
            // One value shared by the three channels varies the brightness; the smaller one drawn
            // per channel below tints it. Both are added after the light, so shade does not weaken
            // them.
            const double grey = random.next(grain);
            for (std::size_t c = 0; c < 3; ++c) {
                const double surface = (paper[c] * (1 - amount)) + (strokes[drawn.ink[at]].ink[c] * amount);
                lit[(at * 4) + c] = level((surface * light_here) + grey + random.next(grain / 3));
            }
            lit[(at * 4) + 3] = 255;
        }
    }
    // A 3 x 3 blur, then each 8 x 8 block's detail coarsened as a JPEG of
    // middling quality would (rounded to steps of 6 about the block's mean).
    test_picture made{name, width, height, lit, areas};
    // Reads from the unblurred copy and writes to the other, so no pixel is averaged from
    // neighbours already blurred. Alpha is left at 255.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                unsigned sum = 0;
                unsigned count = 0;
                // The window shrinks at the borders, to 4 pixels in a corner, and the test for 0
                // keeps the unsigned subtraction from wrapping.
                for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, height - 1); ++ny) {
                    for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, width - 1); ++nx) {
                        sum += lit[(((static_cast<std::size_t>(ny) * width) + nx) * 4) + c];
                        ++count;
                    }
                }
                made.rgba[(((static_cast<std::size_t>(y) * width) + x) * 4) + c] =
                    static_cast<std::uint8_t>((sum + (count / 2)) / count);
            }
        }
    }
    for (std::uint32_t by = 0; by < height; by += 8) {
        for (std::uint32_t bx = 0; bx < width; bx += 8) {
            for (std::size_t c = 0; c < 3; ++c) {
                double mean = 0;
                int count = 0;
                for (std::uint32_t y = by; y < std::min(by + 8, height); ++y) {
                    for (std::uint32_t x = bx; x < std::min(bx + 8, width); ++x) {
                        mean += made.rgba[(((static_cast<std::size_t>(y) * width) + x) * 4) + c];
                        ++count;
                    }
                }
                mean /= count;
                // Needs the finished mean, hence a second pass. With a mean of 200, 208 becomes
                // 206 and 202 becomes 200, so faint grain is flattened.
                for (std::uint32_t y = by; y < std::min(by + 8, height); ++y) {
                    for (std::uint32_t x = bx; x < std::min(bx + 8, width); ++x) {
                        std::uint8_t& value = made.rgba[(((static_cast<std::size_t>(y) * width) + x) * 4) + c];
                        value = level(mean + (std::round((value - mean) / 6) * 6));
                    }
                }
            }
        }
    }
    return made;
}

// Clean anti-aliased ink on white (or on nothing, transparency standing for
// the paper).
test_picture clean_picture(const std::string& name, std::uint32_t width, std::uint32_t height,
                           const std::vector<stroke>& strokes, double pen, bool transparent, int areas)
{
    const cover drawn = draw(width, height, strokes, pen);
    test_picture made{name, width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4),
                      areas};
    for (std::size_t at = 0; at < static_cast<std::size_t>(width) * height; ++at) {
        const double amount = drawn.amount[at] / 255.0;
        const auto& ink = strokes[drawn.ink[at]].ink;
        for (std::size_t c = 0; c < 3; ++c) {
            // With transparency the colour stays pure ink and the cover goes into alpha alone;
            // mixing in white here as well would lighten the edges twice.
            made.rgba[(at * 4) + c] = transparent ? ink[c] : level((255 * (1 - amount)) + (ink[c] * amount));
        }
        made.rgba[(at * 4) + 3] = transparent ? level(255 * amount) : 255;
    }
    return made;
}

constexpr std::array<std::uint8_t, 3> BLACK_INK{28, 28, 32};

}  // namespace

// Each name must match a branch of make_test_picture(), or it yields the empty picture.
std::vector<std::string> test_picture_names()
{
    return {"scan-300dpi",       "phone-photo",         "line-art-2000x1400",
            "coloured-outlines", "outlines-on-nothing", "thin-pen-line"};
}

test_picture make_test_picture(const std::string& name)
{
    if (name == "scan-300dpi") {
        // A printed page scanned at 300 dpi: cream paper, a 0.5 mm pen.
        return paper_picture(
            name, 2480, 3508, circles(2480, 3508, 2, 3, 6, {BLACK_INK}), 6, {240, 235, 222},
            [](double, double) { return 1.0; }, 10, 6);
    }
    // Dividing by the square root of 2 makes the far corner's distance 1, so the light falls from
    // 1.0 to about 0.45 there.
    if (name == "phone-photo") {
        // A drawing photographed under a lamp: warm, bright at the top left
        // and falling to under half in the far corner.
        return paper_picture(
            name, 4032, 3024, circles(4032, 3024, 3, 2, 12, {BLACK_INK}), 12, {235, 222, 190},
            [](double x, double y) { return 1.0 - (0.55 * std::hypot(x, y) / std::numbers::sqrt2); }, 8, 6);
    }
    if (name == "line-art-2000x1400") {
        return clean_picture(name, 2000, 1400, circles(2000, 1400, 3, 2, 4, {{0, 0, 0}}), 4, false, 6);
    }
    if (name == "coloured-outlines") {
        return clean_picture(name, 1000, 700,
                             circles(1000, 700, 3, 2, 3, {{220, 20, 30}, {20, 140, 40}, {30, 60, 220}, {240, 150, 0}}),
                             3, false, 6);
    }
    if (name == "outlines-on-nothing") {
        return clean_picture(name, 900, 600, circles(900, 600, 2, 2, 3, {{0, 0, 0}}), 3, true, 4);
    }
    if (name == "thin-pen-line") {
        // Three 2-pixel pen lines at 300 dpi, which fitting scales by 0.2.
        const std::vector<stroke> lines{segment(400, 300, 6000, 300, 2, BLACK_INK),
                                        segment(600, 600, 600, 1500, 2, BLACK_INK),
                                        segment(1400, 700, 6000, 1500, 2, BLACK_INK)};
        return paper_picture(
            name, 6400, 1600, lines, 2, {244, 242, 236}, [](double, double) { return 1.0; }, 4, 3);
    }
    return {name, 0, 0, {}, 0};
}
