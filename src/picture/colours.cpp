#include "picture/colours.h"

#include <algorithm>

first_colours::first_colours()
{
    keys_.fill(NO_COLOUR);
}

std::size_t first_colours::slot_of(rgb colour) const
{
    // Fibonacci hashing spreads neighbouring colours over the table.
    std::size_t slot = (colour * 2654435769U) >> 23U;
    while (keys_[slot] != colour && keys_[slot] != NO_COLOUR) {
        slot = (slot + 1) & (SLOTS - 1);
    }
    return slot;
}

bool first_colours::add(rgb colour)
{
    const std::size_t slot = slot_of(colour);
    if (keys_[slot] == colour) {
        return true;
    }
    if (count_ == DRAWING_COLOURS) {
        return false;
    }
    keys_[slot] = colour;
    indices_[slot] = static_cast<std::uint8_t>(count_);
    in_order_[count_++] = colour;
    return true;
}

std::uint8_t first_colours::index_of(rgb colour) const
{
    return indices_[slot_of(colour)];
}

namespace {

// A distinct colour of the image and how many pixels have it.
struct counted_colour {
    rgb colour;
    std::uint32_t count;
};

// Sorts colours by their 24 bits, in three passes of a counting sort.
void sort_colours(heap_array<rgb>& colours, heap_array<rgb>& spare)
{
    for (unsigned shift = 0; shift < 24; shift += 8) {
        std::array<std::size_t, 257> starts{};
        for (const rgb colour : colours) {
            ++starts[((colour >> shift) & 0xFFU) + 1];
        }
        for (std::size_t i = 1; i < starts.size(); ++i) {
            starts[i] += starts[i - 1];
        }
        for (const rgb colour : colours) {
            spare[starts[(colour >> shift) & 0xFFU]++] = colour;
        }
        std::swap(colours, spare);
    }
}

unsigned channel_of(rgb colour, unsigned channel)
{
    return (colour >> (16 - (8 * channel))) & 0xFFU;
}

// A box of the cut: a range of the colours, and its widest channel.
struct colour_box {
    std::size_t begin;
    std::size_t end;
    unsigned channel;
    unsigned range;
};

colour_box measured(const counted_colour* colours, std::size_t begin, std::size_t end)
{
    colour_box box{begin, end, 0, 0};
    if (end - begin < 2) {
        return box;
    }
    for (unsigned channel = 0; channel < 3; ++channel) {
        unsigned low = 255;
        unsigned high = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const unsigned value = channel_of(colours[i].colour, channel);
            low = std::min(low, value);
            high = std::max(high, value);
        }
        if (high - low > box.range) {
            box.range = high - low;
            box.channel = channel;
        }
    }
    return box;
}

// Orders a box's colours by one channel, keeping the order of equal ones.
void sort_box(counted_colour* colours, const colour_box& box, counted_colour* spare)
{
    std::array<std::size_t, 257> starts{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        ++starts[channel_of(colours[i].colour, box.channel) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    for (std::size_t i = box.begin; i < box.end; ++i) {
        spare[starts[channel_of(colours[i].colour, box.channel)]++] = colours[i];
    }
    std::copy(spare, spare + (box.end - box.begin), colours + box.begin);
}

// The first colour of the box's second half: the one at which half of the
// box's pixels lie before it (each half keeping at least one colour).
std::size_t median_of(const counted_colour* colours, const colour_box& box)
{
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
        total += colours[i].count;
    }
    std::uint64_t half = 0;
    std::size_t cut = box.begin + 1;
    for (; cut < box.end - 1; ++cut) {
        half += colours[cut - 1].count;
        if (half * 2 >= total) {
            break;
        }
    }
    return cut;
}

}  // namespace

unsigned cut_colours(const rgb_image& image, heap_array<std::uint8_t>& indices,
                     std::array<rgb, DRAWING_COLOURS>& palette)
{
    heap_array<rgb> sorted;
    heap_array<rgb> spare;
    if (!sorted.take(image.count()) || !spare.take(image.count()) || !indices.take(image.count())) {
        return 0;
    }
    std::copy(image.pixels.begin(), image.pixels.end(), sorted.begin());
    sort_colours(sorted, spare);
    // The distinct colours, counted, in the order of their bits; spare keeps
    // them so, for finding each pixel's box once the boxes are cut.
    heap_array<counted_colour> colours;
    heap_array<counted_colour> scratch;
    heap_array<std::uint8_t> box_of;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i] != sorted[i - 1]) {
            spare[distinct++] = sorted[i];
        }
    }
    if (!colours.take(distinct) || !scratch.take(distinct) || !box_of.take(distinct)) {
        return 0;
    }
    for (std::size_t i = 0, at = 0; i < sorted.size(); ++i) {
        if (i != 0 && sorted[i] != sorted[i - 1]) {
            ++at;
        }
        colours[at].colour = sorted[i];
        ++colours[at].count;
    }

    std::array<colour_box, DRAWING_COLOURS> boxes{};
    unsigned box_count = 1;
    boxes[0] = measured(colours.data(), 0, distinct);
    while (box_count < DRAWING_COLOURS) {
        unsigned widest = 0;
        for (unsigned b = 1; b < box_count; ++b) {
            if (boxes[b].range > boxes[widest].range) {
                widest = b;
            }
        }
        if (boxes[widest].range == 0) {
            break;  // every box holds one colour, or colours alike in every channel
        }
        const colour_box box = boxes[widest];
        sort_box(colours.data(), box, scratch.data());
        const std::size_t cut = median_of(colours.data(), box);
        std::copy_backward(boxes.begin() + widest + 1, boxes.begin() + box_count, boxes.begin() + box_count + 1);
        boxes[widest] = measured(colours.data(), box.begin, cut);
        boxes[widest + 1] = measured(colours.data(), cut, box.end);
        ++box_count;
    }

    for (unsigned b = 0; b < box_count; ++b) {
        const counted_colour* best = &colours[boxes[b].begin];
        for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            if (colours[i].count > best->count) {
                best = &colours[i];
            }
            const rgb* found = std::lower_bound(spare.data(), spare.data() + distinct, colours[i].colour);
            box_of[static_cast<std::size_t>(found - spare.data())] = static_cast<std::uint8_t>(b);
        }
        palette[b] = best->colour;
    }
    for (std::size_t i = 0; i < image.count(); ++i) {
        const rgb* found = std::lower_bound(spare.data(), spare.data() + distinct, image.pixels[i]);
        indices[i] = box_of[static_cast<std::size_t>(found - spare.data())];
    }
    return box_count;
}
