// A drawing's palette made of a picture's colours: its own colours where it
// has at most 255 (index 255, which a template always takes for drawn
// matter's opposite, is never used), else 255 chosen by a median cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/heap_array.h"
#include "picture/picture.h"

constexpr unsigned DRAWING_COLOURS = 255;

// At most 255 colours, each with its palette index, in the order they were
// first added: an open-addressing table small enough to stay in the cache,
// for the one pass over a picture that both counts its colours and indexes
// them.
class first_colours {
public:
    first_colours();

    // Adds `colour` where it is new; false once a 256th colour is met, after
    // which the table holds the first 255.
    bool add(rgb colour);

    // The index of a colour added, in the order of first appearance.
    [[nodiscard]] std::uint8_t index_of(rgb colour) const;

    [[nodiscard]] unsigned count() const { return count_; }
    [[nodiscard]] rgb colour(unsigned index) const { return in_order_[index]; }

private:
    static constexpr std::size_t SLOTS = 512;  // a power of two, at most half full
    static constexpr rgb NO_COLOUR = 0xFFFFFFFFU;

    [[nodiscard]] std::size_t slot_of(rgb colour) const;

    std::array<rgb, SLOTS> keys_{};
    std::array<std::uint8_t, SLOTS> indices_{};
    std::array<rgb, DRAWING_COLOURS> in_order_{};
    unsigned count_ = 0;
};

// Every pixel's index into `palette`, for an image of more than 255 colours
// (or any number): the colours are cut into at most 255 boxes, each time
// splitting the box with the widest range of one channel at the median of the
// pixels in it, and each box takes its most frequent colour, so that pure
// colours (black outlines, white paper, a flat fill) stay pure.  Gives the
// number of palette entries used, or 0 when the memory for it cannot be had.
unsigned cut_colours(const rgb_image& image, heap_array<std::uint8_t>& indices,
                     std::array<rgb, DRAWING_COLOURS>& palette);
