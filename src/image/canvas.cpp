#include "image/canvas.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The canvas lives in one 2 MiB block, aligned so that the system can back it
// with a single huge page: touching a million bytes then costs one page fault
// instead of some 260.  Where no aligned block or no huge page can be had it is
// an ordinary mapping of the same length, touched page by page.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t PIXELS = std::size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
static_assert(PIXELS <= HUGE_PAGE);

// The rest of the block, lent out by canvas_spare_room, begins at the next
// 4 KiB boundary.
constexpr std::size_t BOUNDARY = 4096;
constexpr std::size_t SPARE_ROOM_START = (PIXELS + BOUNDARY - 1) / BOUNDARY * BOUNDARY;
static_assert(SPARE_ROOM_START < HUGE_PAGE);

#if PCX_TEMPLATE_PLAIN_CANVAS
// Where mappings are not the system's own (WebAssembly), the block is an
// ordinary aligned allocation of the heap; everything else is the same.
void* map(std::size_t length)
{
    return std::aligned_alloc(HUGE_PAGE, length);
}

void unmap(void* block, std::size_t /*length*/)
{
    std::free(block);
}

void* map_aligned()
{
    return map(HUGE_PAGE);
}

void advise_huge_page(void* /*block*/) {}
#else
void* map(std::size_t length)
{
    void* const block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void unmap(void* block, std::size_t length)
{
    munmap(block, length);
}

// A block of HUGE_PAGE bytes at a multiple of HUGE_PAGE, cut from a mapping
// twice as long; nullptr when that cannot be had.
void* map_aligned()
{
    auto* const wide = static_cast<std::uint8_t*>(map(2 * HUGE_PAGE));
    if (wide == nullptr) {
        return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(wide);
    const std::size_t before = (HUGE_PAGE - (address % HUGE_PAGE)) % HUGE_PAGE;
    if (before > 0) {
        munmap(wide, before);
    }
    munmap(wide + before + HUGE_PAGE, HUGE_PAGE - before);
    return wide + before;
}

void advise_huge_page(void* block)
{
    madvise(block, HUGE_PAGE, MADV_HUGEPAGE);  // a wish: without it the block is used as it is
}
#endif

}  // namespace

bool canvas_block::create()
{
    if (record_.pixels != nullptr) {
        return true;
    }
    void* block = map_aligned();
    if (block != nullptr) {
        advise_huge_page(block);
    } else {
        block = map(HUGE_PAGE);
    }
    if (block == nullptr) {
        return false;
    }
    auto* const pixels = static_cast<std::uint8_t*>(block);
    std::memset(pixels, CANVAS_EMPTY, PIXELS);
    record_ = canvas_record{CANVAS_WIDTH, CANVAS_HEIGHT, pixels};
    return true;
}

canvas_block::~canvas_block()
{
    if (record_.pixels != nullptr) {
        unmap(record_.pixels, HUGE_PAGE);
    }
}

const canvas_record& canvas_block::ready_for_template()
{
    if (written_.pixels != nullptr) {
        std::memset(written_.pixels, CANVAS_EMPTY, std::size_t{written_.width} * written_.height);
        written_ = canvas_record{};
    }
    return record_;
}

void canvas_block::written_rows(const canvas_record& rows)
{
    if (written_.pixels == nullptr) {
        written_ = rows;
        return;
    }
    // Rows noted before and these, and any between: one stretch of rows.
    const std::size_t width = record_.width;
    std::uint8_t* const first = std::min(written_.pixels, rows.pixels);
    std::uint8_t* const end =
        std::max(written_.pixels + (width * written_.height), rows.pixels + (width * rows.height));
    written_ =
        canvas_record{record_.width, static_cast<std::uint16_t>(static_cast<std::size_t>(end - first) / width), first};
}

std::span<std::uint8_t> canvas_block::spare_room() const
{
    if (record_.pixels == nullptr) {
        return {};
    }
    return {record_.pixels + SPARE_ROOM_START, HUGE_PAGE - SPARE_ROOM_START};
}
