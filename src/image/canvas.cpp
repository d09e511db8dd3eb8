#include "image/canvas.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/thread_exit.h"

thread_local constinit canvas_record canvas{};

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

// The block canvas_create mapped for this thread, or nullptr.
thread_local constinit std::uint8_t* created_block = nullptr;

// Whether the created block is known to be all CANVAS_EMPTY: given back so
// by the last template, and not made ready for another since.
thread_local constinit bool given_back_empty = false;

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

bool canvas_create()
{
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
    canvas = canvas_record{CANVAS_WIDTH, CANVAS_HEIGHT, pixels};
    created_block = pixels;
    return true;
}

std::span<std::uint8_t> canvas_spare_room()
{
    if (created_block == nullptr || canvas.pixels != created_block) {
        return {};
    }
    return {created_block + SPARE_ROOM_START, HUGE_PAGE - SPARE_ROOM_START};
}

void canvas_release()
{
    if (canvas.pixels != nullptr) {
        unmap(canvas.pixels, HUGE_PAGE);
    }
    canvas = canvas_record{};
    created_block = nullptr;
    given_back_empty = false;
}

namespace {

// The canvas created for a template is given back as its thread ends.
thread_exit_call release_canvas(canvas_release);

}  // namespace

bool canvas_ready_for_template()
{
    if (canvas.pixels != nullptr) {
        if (!given_back_empty || canvas.pixels != created_block) {
            std::memset(canvas.pixels, CANVAS_EMPTY, std::size_t{canvas.width} * canvas.height);
        }
        given_back_empty = false;
        return true;
    }
    if (!canvas_create()) {
        return false;
    }
    if (!release_canvas.arm()) {
        canvas_release();
        return false;
    }
    return true;
}

void canvas_given_back_empty(const canvas_record& rows)
{
    if (canvas.pixels == nullptr || canvas.pixels != created_block) {
        return;  // a canvas of someone else's is emptied whole the next time
    }
    if (rows.pixels != nullptr) {
        std::memset(rows.pixels, CANVAS_EMPTY, std::size_t{rows.width} * rows.height);
    }
    given_back_empty = true;
}
