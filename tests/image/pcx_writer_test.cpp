#include "image/pcx_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "model/pcx_model.h"
#include "support/canvas_fixture.h"
#include "support/process.h"

namespace {

// Encodes rows laid on the picture's place of a canvas of area numbers and
// gives the result and the bytes written.
struct encoding {
    int result;
    bytes data;
};

encoding encode(const std::vector<bytes>& rows, int width, int stored_width = 0, std::span<std::uint8_t> room = {})
{
    test_canvas board(1300, 820, 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::copy(rows[y].begin(), rows[y].end(), &board.at(CANVAS_ORIGIN, CANVAS_ORIGIN + static_cast<int>(y)));
    }
    const temp_dir dir;
    const std::string path = dir / "rows";
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int result = pcx_encode_rows(descriptor, board.record(), width, static_cast<int>(rows.size()),
                                       stored_width != 0 ? stored_width : width, room);
    close(descriptor);
    return {result, read_file(path)};
}

struct row_case {
    const char* what;
    std::vector<bytes> rows;
    int stored_width;
    bytes expected;
};

}  // namespace

TEST(Encoder, RowsAreRunLengthCodedOneByOne)
{
    const row_case cases[] = {
        {"130 equal values", {bytes(130, 9)}, 0, {255, 9, 255, 9, 196, 9}},
        {"64 equal values", {bytes(64, 9)}, 0, {255, 9, 9}},
        {"a run of 2", {{3, 3, 4}}, 0, {194, 3, 4}},
        {"alternating", {{1, 2, 1, 2}}, 0, {1, 2, 1, 2}},
        {"runs end with the row", {{1, 2, 5, 5}, {5, 6, 7, 8}}, 0, {1, 2, 194, 5, 5, 6, 7, 8}},
        {"padded rows", {{7, 7, 7}, {0, 0, 1}}, 4, {195, 7, 0, 194, 0, 1, 0}},
        {"padding joins a closing run of background", {{4, 0}}, 6, {4, 197, 0}},
        {"a lone value that reads as a count", {{200, 1, 255}}, 0, {193, 200, 1, 193, 255}},
        {"the least value that reads as a count, and the greatest that does not",
         {{191, 192, 191}},
         0,
         {191, 193, 192, 191}},
    };
    std::vector<std::uint8_t> room(PCX_ENCODING_ROOM);
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = static_cast<int>(c.rows[0].size());
        for (const std::span<std::uint8_t> given : {std::span<std::uint8_t>{}, std::span<std::uint8_t>{room}}) {
            const encoding e = encode(c.rows, width, c.stored_width, given);
            EXPECT_EQ(e.data, c.expected);
            EXPECT_EQ(e.result, static_cast<int>(c.expected.size()));
        }
    }
}

TEST(Encoder, CodesGoOutEachTimeTheRoomIsFull)
{
    // The largest picture of lone pixels takes a byte each, some sixteen
    // rooms of the least size the encoder takes: the same bytes come out as
    // through a buffer of its own, which a room one byte smaller leaves it to.
    std::vector<bytes> rows(810, bytes(1290));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            rows[y][x] = static_cast<std::uint8_t>(1 + ((x + y) % 3));
        }
    }
    const encoding own = encode(rows, 1290);
    ASSERT_EQ(own.result, 1290 * 810);
    std::vector<std::uint8_t> room(PCX_ENCODING_ROOM, 0);
    const encoding in_room = encode(rows, 1290, 0, room);
    EXPECT_EQ(in_room.result, own.result);
    EXPECT_TRUE(in_room.data == own.data);
    EXPECT_NE(std::count(room.begin(), room.end(), 0), static_cast<std::ptrdiff_t>(room.size()));

    std::vector<std::uint8_t> too_small(PCX_ENCODING_ROOM - 1, 0);
    const encoding beside = encode(rows, 1290, 0, too_small);
    EXPECT_TRUE(beside.data == own.data);
    EXPECT_EQ(std::count(too_small.begin(), too_small.end(), 0), static_cast<std::ptrdiff_t>(too_small.size()));
}

TEST(Encoder, RowWhoseCodesMayOutgrowTheRoomTakesItCodeByCode)
{
    // A row of 40,000 lone pixels that read as counts takes two bytes each,
    // more than the least room the encoder takes: it goes out as the room
    // fills, and nothing is put beyond the room.
    constexpr int WIDTH = 40000;
    test_canvas board(CANVAS_ORIGIN + WIDTH, CANVAS_ORIGIN + 1, 0);
    bytes row(WIDTH);
    for (int x = 0; x < WIDTH; ++x) {
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(200 + (x % 3));
    }
    std::copy(row.begin(), row.end(), &board.at(CANVAS_ORIGIN, CANVAS_ORIGIN));
    std::vector<std::uint8_t> memory(2 * PCX_ENCODING_ROOM, 0);
    const std::span<std::uint8_t> room(memory.data(), PCX_ENCODING_ROOM);
    const temp_dir dir;
    const std::string path = dir / "rows";
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int result = pcx_encode_rows(descriptor, board.record(), WIDTH, 1, WIDTH, room);
    close(descriptor);
    EXPECT_EQ(result, 2 * WIDTH);
    EXPECT_EQ(read_file(path), code_row(row.data(), WIDTH));
    EXPECT_TRUE(std::all_of(memory.begin() + PCX_ENCODING_ROOM, memory.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Encoder, RunsOfEveryLengthAsAPlainCoding)
{
    // Runs are measured eight pixels at a time, and what is left as the
    // eight that end where the run must end at the latest: every length up
    // to 130, in a value that is coded as itself and in one that reads as a
    // count, at several places in a row and ending with it, against a plain
    // coding of each row.
    constexpr int WIDTH = 150;
    std::vector<bytes> rows;
    bytes expected;
    for (int length = 1; length <= 130; ++length) {
        for (const bool at_the_end : {false, true}) {
            const int start = at_the_end ? WIDTH - length : length % 11;
            const std::uint8_t value = length % 2 == 0 ? 7 : 200;
            bytes row(WIDTH);
            for (int x = 0; x < WIDTH; ++x) {
                row[static_cast<std::size_t>(x)] =
                    x >= start && x < start + length ? value : static_cast<std::uint8_t>(1 + (x % 2));
            }
            const bytes coded = code_row(row.data(), WIDTH);
            expected.insert(expected.end(), coded.begin(), coded.end());
            rows.push_back(row);
        }
    }
    const encoding e = encode(rows, WIDTH);
    EXPECT_EQ(e.data, expected);
}

TEST(Encoder, LongPaddingOutgrowsTheBufferAndGoesOutInTurn)
{
    // A 20 x 20 canvas gives a 400-byte buffer; rows of 7 pixels stored as
    // 65535 take some 2,000 bytes each.
    test_canvas board(20, 20, 0);
    const bytes rows[3] = {{1, 2, 3, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5}};
    for (int y = 0; y < 3; ++y) {
        std::copy(rows[y].begin(), rows[y].end(), &board.at(CANVAS_ORIGIN, CANVAS_ORIGIN + y));
    }
    const temp_dir dir;
    const std::string path = dir / "rows";
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int result = pcx_encode_rows(descriptor, board.record(), 7, 3, 65535, {});
    close(descriptor);
    const bytes data = read_file(path);
    EXPECT_EQ(result, static_cast<int>(data.size()));
    EXPECT_GT(data.size(), 3U * 400U);

    bytes expected;
    for (const bytes& row : rows) {
        expected.insert(expected.end(), row.begin(), row.end());
        expected.insert(expected.end(), 65535 - 7, 0);
    }
    bytes decoded;  // strictly: no run crosses a row's end
    EXPECT_EQ(decode_stored_rows(data, 65535, 3, decoded), "");
    EXPECT_EQ(decoded, expected);
}

TEST(Encoder, LargestPictureOfOneValue)
{
    const encoding e = encode(std::vector<bytes>(810, bytes(1290, 3)), 1290);
    EXPECT_EQ(e.result, 34020);
    ASSERT_EQ(e.data.size(), 34020U);
    const bytes first_row(e.data.begin(), e.data.begin() + 42);
    bytes expected;
    for (int i = 0; i < 20; ++i) {
        expected.insert(expected.end(), {255, 3});
    }
    expected.insert(expected.end(), {192 + 30, 3});
    EXPECT_EQ(first_row, expected);
}

TEST(Encoder, NoRowsWritesNothing)
{
    const encoding e = encode({}, 5);
    EXPECT_EQ(e.result, 0);
    EXPECT_TRUE(e.data.empty());
}

TEST(Encoder, RowsOffTheCanvasAreRefused)
{
    test_canvas board(1300, 820, 0);
    EXPECT_EQ(pcx_encode_rows(1, board.record(), 1291, 1, 1291, {}), -1);
    EXPECT_EQ(pcx_encode_rows(1, board.record(), 10, 811, 10, {}), -1);
    EXPECT_EQ(pcx_encode_rows(1, board.record(), 10, 1, 9, {}), -1);
}

TEST(Encoder, FailedWriteGivesItsResult)
{
    test_canvas board(1300, 820, 0);
    const int read_only = open("/dev/null", O_RDONLY);
    EXPECT_EQ(pcx_encode_rows(read_only, board.record(), 10, 10, 10, {}), -1);
    close(read_only);
}

TEST(Encoder, BufferThatCannotBeHadUnderAnAddressSpaceLimit)
{
    // Without a room it takes a canvas of bytes from malloc; an address space
    // that leaves less than that free fails it, with its own message.
    const outcome result = run_in_child([] {
        test_canvas board(1300, 820, 0);
        if (!leave_address_space(rlim_t{256} << 10)) {
            return 2;
        }
        const int sink = open("/dev/null", O_WRONLY);
        return pcx_encode_rows(sink, board.record(), 10, 10, 10, {}) == -1 ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Out of memory!\n");
}

TEST(WriteAll, FileSizeLimitStopsItPartWay)
{
    const temp_dir dir;
    const std::string path = dir / "limited";
    const outcome result = run_in_child([&path] {
        signal(SIGXFSZ, SIG_IGN);
        lower_soft_limit(RLIMIT_FSIZE, 100);  // the hard limit, inherited, stays
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        const bytes block(300, 1);
        return write_all(descriptor, block.data(), 300) == -1 ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path).size(), 100U);
}

TEST(WriteAll, GoesOnAfterPartialWrites)
{
    // A pipe read slowly by another thread while a timer keeps interrupting
    // the writer: each interrupted write gives back what it took so far.
    const outcome result = run_in_child([] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        action.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &action, nullptr);
        int ends[2];
        if (pipe(ends) != 0) {
            return 2;
        }
        bytes block(4 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(i * 7);
        }
        bytes received;
        std::thread reader([&] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            std::uint8_t chunk[4096];
            ssize_t got = 0;
            while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
                received.insert(received.end(), chunk, chunk + got);
            }
        });
        const itimerval every_100us{{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &every_100us, nullptr);
        const int written = write_all(ends[1], block.data(), static_cast<std::uint32_t>(block.size()));
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        close(ends[1]);
        reader.join();
        return written == static_cast<int>(block.size()) && received == block ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0);
}

TEST(EncoderBounds, NothingIsWrittenBeyondItsBuffer)
{
    // Buffers of exactly the room they are said to need, inside guard bytes
    // that no encoding may touch, and the codes decoded strictly back to the
    // rows: pixels that each take two bytes (192 and over), runs of every
    // length, padding beyond the width, the largest picture and the
    // narrowest; into a buffer of the bound (pcx_encode_rows_into), and
    // through the caller's room of PCX_ENCODING_ROOM (pcx_encode_rows).  In
    // the last pattern row y begins with y % 5 pixels of one byte: rows of 993
    // pixels and 10 of padding then leave one byte of the room for row 160's
    // padding code of two, which must go out after a flush.
    constexpr std::size_t GUARD = 256;
    constexpr std::uint8_t GUARD_BYTE = 0x5A;
    const auto guarded = [](const std::vector<std::uint8_t>& block, std::size_t inside) {
        return std::all_of(block.begin(), block.begin() + GUARD, [](std::uint8_t v) { return v == GUARD_BYTE; }) &&
               std::all_of(block.begin() + static_cast<std::ptrdiff_t>(GUARD + inside), block.end(),
                           [](std::uint8_t v) { return v == GUARD_BYTE; });
    };
    struct shape {
        int width;
        int rows;
        int stored;
    };
    for (const shape s : {shape{1290, 810, 1290}, shape{1289, 810, 1290}, shape{1290, 40, 1300}, shape{1, 3, 1},
                          shape{1, 3, 70}, shape{64, 5, 200}, shape{993, 170, 1003}}) {
        for (const int pattern : {0, 1, 2}) {
            SCOPED_TRACE("width " + std::to_string(s.width) + ", stored " + std::to_string(s.stored) +
                         (pattern == 0   ? ", two bytes a pixel"
                          : pattern == 1 ? ", runs of every length"
                                         : ", rows of odd lengths"));
            test_canvas board(1300, 820, 0);
            std::vector<std::uint8_t> rows;
            for (int y = 0; y < s.rows; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    const int value = pattern == 0   ? 192 + ((x + y) % 2)
                                      : pattern == 1 ? 190 + (((x + (y * 7)) / (1 + (x % 63))) % 6)
                                      : x < y % 5    ? 1 + (x % 2)
                                                     : 192 + (x % 2);
                    board.at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + y) = static_cast<std::uint8_t>(value);
                    rows.push_back(static_cast<std::uint8_t>(value));
                }
                rows.insert(rows.end(), static_cast<std::size_t>(s.stored - s.width), 0);
            }
            const std::size_t bound = pcx_encoded_rows_bound(board.record(), s.width, s.rows, s.stored);
            std::vector<std::uint8_t> block(GUARD + bound + PCX_ENCODING_SLACK + GUARD, GUARD_BYTE);
            const long length = pcx_encode_rows_into(block.data() + GUARD, board.record(), s.width, s.rows, s.stored);
            ASSERT_GT(length, 0);
            ASSERT_TRUE(guarded(block, bound + PCX_ENCODING_SLACK)) << "written beyond the bound's buffer";
            bytes decoded;
            const bytes codes(block.begin() + GUARD, block.begin() + static_cast<std::ptrdiff_t>(GUARD) + length);
            ASSERT_EQ(decode_stored_rows(codes, s.stored, s.rows, decoded), "");
            ASSERT_EQ(decoded, rows);

            std::vector<std::uint8_t> room(GUARD + PCX_ENCODING_ROOM + GUARD, GUARD_BYTE);
            const temp_dir dir;
            const std::string path = dir / "rows";
            const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const int written = pcx_encode_rows(descriptor, board.record(), s.width, s.rows, s.stored,
                                                std::span<std::uint8_t>(room.data() + GUARD, PCX_ENCODING_ROOM));
            close(descriptor);
            ASSERT_EQ(written, length);
            ASSERT_TRUE(guarded(room, PCX_ENCODING_ROOM)) << "written beyond the caller's room";
            ASSERT_EQ(read_file(path), codes);
        }
    }
}
