#include "image/pcx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "model/pcx_model.h"
#include "support/canvas_fixture.h"

namespace {

class Reader : public testing::Test {
protected:
    test_canvas board{1300, 820, 255};
    histogram counters{};

    int decode(const bytes& file)
    {
        return static_cast<int>(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), CANVAS_ORIGIN,
                                           CANVAS_ORIGIN, board.record(), counters));
    }
    std::uint8_t at(int x, int y) { return board.at(x, y); }
    bool canvas_untouched()
    {
        return std::all_of(board.pixels().begin(), board.pixels().end(), [](std::uint8_t v) { return v == 255; });
    }
};

// A 9 x 9 picture whose pixel (x, y) is 10 * y + x; its inside lies within the
// frame's bands from x, y = 3 to 5.
picture numbered_picture()
{
    picture image = blank_picture(9, 9, 0);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            image.set(x, y, static_cast<std::uint8_t>((10 * y) + x));
        }
    }
    return image;
}

}  // namespace

TEST_F(Reader, AcceptanceTestsAndTheirBoundaries)
{
    struct acceptance {
        const char* what;
        pcx_fields fields;
        int expected;
    };
    const auto with = [](auto change) {
        pcx_fields fields = pcx_window(20, 10);
        change(fields);
        return fields;
    };
    const acceptance cases[] = {
        {"plain", pcx_window(20, 10), 0},
        {"manufacturer 9", with([](pcx_fields& f) { f.manufacturer = 9; }), -1},
        {"version 4", with([](pcx_fields& f) { f.version = 4; }), -1},
        {"version 200", with([](pcx_fields& f) { f.version = 200; }), 0},
        {"encoding 0", with([](pcx_fields& f) { f.encoding = 0; }), -1},
        {"4 bits", with([](pcx_fields& f) { f.bits_per_pixel = 4; }), -1},
        {"3 planes", with([](pcx_fields& f) { f.planes = 3; }), -1},
        {"4 planes, too large", with([](pcx_fields& f) {
             f.planes = 4;
             f.xmax = 2000;
         }),
         -1},
        {"inverted columns", with([](pcx_fields& f) {
             f.xmin = 5;
             f.xmax = 4;
         }),
         -1},
        {"inverted rows", with([](pcx_fields& f) {
             f.ymin = 9;
             f.ymax = 0;
         }),
         -1},
        {"1290 x 810", pcx_window(1290, 810), 0},
        {"1291 wide", pcx_window(1291, 810), -2},
        {"811 high", pcx_window(1290, 811), -2},
        {"65536 wide", with([](pcx_fields& f) { f.xmax = 65535; }), -2},
    };
    for (const acceptance& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        counters.fill(77);
        EXPECT_EQ(decode(pcx_raw_file(c.fields, bytes(1000, 1))), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(canvas_untouched());
            EXPECT_TRUE(std::all_of(counters.begin(), counters.end(), [](std::uint32_t n) { return n == 77; }));
        }
    }
}

TEST_F(Reader, LengthBoundary)
{
    bytes file = pcx_raw_file(pcx_window(1, 1), {}, false);
    file.resize(895, 4);
    EXPECT_EQ(decode(file), -1);
    EXPECT_TRUE(canvas_untouched());
    file.push_back(4);
    EXPECT_EQ(decode(file), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN, CANVAS_ORIGIN), 4);
}

TEST_F(Reader, PlacesThePictureAtTheOriginAndCountsItsPixels)
{
    const bytes file = pcx_file(numbered_picture());
    ASSERT_EQ(decode(file), 0);
    for (int y = 3; y <= 5; ++y) {
        for (int x = 3; x <= 5; ++x) {
            EXPECT_EQ(at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + y), (10 * y) + x);
        }
    }
    EXPECT_EQ(at(CANVAS_ORIGIN - 1, CANVAS_ORIGIN), 255);
    EXPECT_EQ(at(CANVAS_ORIGIN, CANVAS_ORIGIN - 1), 255);
    EXPECT_EQ(at(CANVAS_ORIGIN + 9, CANVAS_ORIGIN + 4), 255);
    EXPECT_EQ(at(CANVAS_ORIGIN + 4, CANVAS_ORIGIN + 9), 255);
    for (int index = 0; index < 256; ++index) {
        EXPECT_EQ(counters[static_cast<std::size_t>(index)], (index % 10 < 9 && index < 89) ? 1U : 0U) << index;
    }
}

TEST_F(Reader, WindowOriginDoesNotMoveThePicture)
{
    picture image = blank_picture(100, 10, 1);
    image.set(50, 5, 9);
    pcx_fields fields = pcx_window(100, 10);
    fields.xmin = 100;
    fields.xmax = 199;
    fields.ymin = 40;
    fields.ymax = 49;
    bytes data;
    for (int y = 0; y < 10; ++y) {
        const bytes row = code_row(image.pixels.data() + (y * 100), 100);
        data.insert(data.end(), row.begin(), row.end());
    }
    ASSERT_EQ(decode(pcx_raw_file(fields, data)), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 50, CANVAS_ORIGIN + 5), 9);
    EXPECT_EQ(at(CANVAS_ORIGIN + 99, CANVAS_ORIGIN + 5), 1);
    EXPECT_EQ(at(CANVAS_ORIGIN + 100, CANVAS_ORIGIN + 5), 255);
}

TEST_F(Reader, LargestPictureEndsOnTheCanvasLastByte)
{
    picture image = blank_picture(1290, 810, 2);
    image.set(1289, 809, 5);
    image.set(1286, 806, 6);
    ASSERT_EQ(decode(pcx_file(image)), 0);
    EXPECT_EQ(board.pixels().back(), 2);  // frame, in the most frequent index
    EXPECT_EQ(at(1296, 816), 6);
    EXPECT_EQ(counters[5], 1U);
    EXPECT_EQ(counters[2], 1290U * 810U - 2U);
}

TEST_F(Reader, RunCrossingTheRowEndSpillsIntoTheFollowingBytes)
{
    // Row 3: 90 single pixels, then a run of 63 of value 8 of which 10 fall
    // into the row and 53 into the bytes behind it; row 4 begins anew at the
    // origin column with a run of 9.
    const bytes full_row = {192 + 63, 1, 192 + 37, 1};
    bytes data;
    for (int y = 0; y < 3; ++y) {
        data.insert(data.end(), full_row.begin(), full_row.end());
    }
    data.insert(data.end(), 90, 1);
    data.insert(data.end(), {192 + 63, 8, 192 + 63, 9, 192 + 37, 1});
    for (int y = 5; y < 10; ++y) {
        data.insert(data.end(), full_row.begin(), full_row.end());
    }
    ASSERT_EQ(decode(pcx_raw_file(pcx_window(100, 10), data)), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 89, CANVAS_ORIGIN + 3), 1);
    for (int x = 90; x < 97; ++x) {
        EXPECT_EQ(at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + 3), 8) << x;
    }
    for (int x = 100; x < 153; ++x) {
        EXPECT_EQ(at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + 3), 8) << x;
    }
    EXPECT_EQ(at(CANVAS_ORIGIN + 153, CANVAS_ORIGIN + 3), 255);
    EXPECT_EQ(at(CANVAS_ORIGIN + 3, CANVAS_ORIGIN + 4), 9);
    EXPECT_EQ(at(CANVAS_ORIGIN + 62, CANVAS_ORIGIN + 4), 9);
    EXPECT_EQ(at(CANVAS_ORIGIN + 63, CANVAS_ORIGIN + 4), 1);
    EXPECT_EQ(at(CANVAS_ORIGIN + 100, CANVAS_ORIGIN + 4), 255);
    EXPECT_EQ(counters[8], 63U);
    EXPECT_EQ(counters[9], 63U);
    EXPECT_EQ(counters[1], 927U);
}

TEST_F(Reader, RunsOfEveryLengthSetJustTheirBytes)
{
    // Runs are set a word at a time.  Each length from 1 to 63 ends a row of
    // its own, after lone pixels, so that nothing decoded later could hide a
    // byte set beyond it: the canvas margin after the row must stay empty.
    // Three rows of 2 above and below keep the frame off them.
    constexpr int WIDTH = 70;
    const bytes frame_row = {192 + 35, 2, 192 + 35, 2};
    bytes data;
    for (int y = 0; y < 3; ++y) {
        data.insert(data.end(), frame_row.begin(), frame_row.end());
    }
    for (int length = 1; length <= 63; ++length) {
        data.resize(data.size() + static_cast<std::size_t>(WIDTH - length), 1);
        data.insert(data.end(), {static_cast<std::uint8_t>(192 + length), 7});
    }
    for (int y = 0; y < 3; ++y) {
        data.insert(data.end(), frame_row.begin(), frame_row.end());
    }
    ASSERT_EQ(decode(pcx_raw_file(pcx_window(WIDTH, 3 + 63 + 3), data)), 0);
    for (int length = 1; length <= 63; ++length) {
        const int y = CANVAS_ORIGIN + 2 + length;
        for (int x = 3; x < WIDTH - 3; ++x) {  // inside the frame
            ASSERT_EQ(at(CANVAS_ORIGIN + x, y), x < WIDTH - length ? 1 : 7) << "length " << length << ", column " << x;
        }
        for (int x = WIDTH; x < WIDTH + 8; ++x) {
            ASSERT_EQ(at(CANVAS_ORIGIN + x, y), 255) << "length " << length << ", column " << x;
        }
    }
    EXPECT_EQ(counters[7], 63U * 64U / 2U);
}

TEST_F(Reader, DataEndingInsideARowLeaveTheRestOfItEmpty)
{
    // Runs inside a row are set 64 bytes at a time, up to 64 bytes beyond their
    // end (a run of none sets them all), for the codes after them to set again:
    // where the data end first, those bytes must be empty still.  Four full
    // rows of 200 make the file long enough; row 4 begins with three lone
    // pixels, inside the frame's band, then the last codes of the file.
    struct ending {
        const char* what;
        bytes codes;
        std::vector<std::uint8_t> set;  // from column 3
        std::uint32_t sevens;
    };
    const ending cases[] = {
        {"a run", {192 + 5, 7}, {7, 7, 7, 7, 7}, 5},
        {"a run and a lone pixel", {192 + 3, 7, 2}, {7, 7, 7, 2}, 3},
        {"a run and a count byte", {192 + 1, 7, 192 + 9}, {7}, 1},
        {"a run and a run of none", {192 + 9, 7, 192, 5}, {7, 7, 7, 7, 7, 7, 7, 7, 7}, 9},
        {"the longest run", {192 + 63, 7}, std::vector<std::uint8_t>(63, 7), 63},
    };
    constexpr int WIDTH = 200;
    for (const ending& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        bytes data(4 * WIDTH, 1);
        data.insert(data.end(), {1, 1, 1});
        data.insert(data.end(), c.codes.begin(), c.codes.end());
        ASSERT_EQ(decode(pcx_raw_file(pcx_window(WIDTH, 10), data, false)), 0);
        const int y = CANVAS_ORIGIN + 4;
        for (int x = 3; x < WIDTH - 3; ++x) {
            const auto i = static_cast<std::size_t>(x - 3);
            ASSERT_EQ(at(CANVAS_ORIGIN + x, y), i < c.set.size() ? c.set[i] : 255) << "column " << x;
        }
        EXPECT_EQ(counters[7], c.sevens);
    }
}

TEST_F(Reader, DataEndingOverTheSpillOfTheRowBefore)
{
    // On a picture as wide as the canvas, a run of 50 from column 1280 of row
    // 4 spills past the canvas's last column over the first 30 pixels of row
    // 5, where the data then end after a run of 2 at column 3, whose slack
    // reaches into the spill: the spill must be whole again, and only the
    // spill, where it ends within the slack (a run of 28 spills 8 pixels).
    // Rows padded to 2,000 bytes, on the contrary, spill nothing however far
    // their runs go.
    struct spill_case {
        const char* what;
        int width;
        int stored;  // bytes per row
        int run;
        int spill_pixels;
    };
    const spill_case cases[] = {{"as wide as the canvas", 1290, 1290, 50, 30},
                                {"the spill ending within the slack", 1290, 1290, 28, 8},
                                {"padded to 2,000", 100, 2000, 50, 0}};
    for (const spill_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        pcx_fields fields = pcx_window(c.width, 10);
        fields.bytes_per_line = static_cast<std::uint16_t>(c.stored);
        bytes data(static_cast<std::size_t>((5 * c.stored) - 10), 1);
        data.insert(data.end(), {static_cast<std::uint8_t>(192 + c.run), 9, 1, 1, 1, 192 + 2, 7});
        ASSERT_EQ(decode(pcx_raw_file(fields, data, false)), 0);
        const int y = CANVAS_ORIGIN + 5;
        for (int x = 3; x < c.width - 3; ++x) {
            const std::uint8_t expected = x < 5 ? 7 : x < c.spill_pixels ? 9 : 255;
            ASSERT_EQ(at(CANVAS_ORIGIN + x, y), expected) << "column " << x;
        }
    }
}

TEST_F(Reader, CountZeroWritesAndCountsNothing)
{
    picture image = numbered_picture();
    bytes data;
    for (int y = 0; y < 9; ++y) {
        if (y == 4) {
            data.insert(data.end(), {192, 7, 192, 44});
        }
        const bytes row = code_row(image.pixels.data() + (y * 9), 9);
        data.insert(data.end(), row.begin(), row.end());
    }
    ASSERT_EQ(decode(pcx_raw_file(pcx_window(9, 9), data)), 0);
    EXPECT_EQ(counters[7], 1U);
    EXPECT_EQ(counters[44], 1U);
    EXPECT_EQ(at(CANVAS_ORIGIN + 4, CANVAS_ORIGIN + 4), 44);
}

TEST_F(Reader, StopsWhenTheLastRowIsComplete)
{
    bytes data(81, 1);
    data.insert(data.end(), 800, 2);  // after the picture: never decoded
    ASSERT_EQ(decode(pcx_raw_file(pcx_window(9, 9), data, false)), 0);
    EXPECT_EQ(counters[1], 81U);
    EXPECT_EQ(counters[2], 0U);
    EXPECT_EQ(at(CANVAS_ORIGIN, CANVAS_ORIGIN + 9), 255);
}

TEST_F(Reader, ShortDataDecodesTheTrailerAndLeavesTheRestEmpty)
{
    // 20 x 800 with four rows of data: the trailer's 769 bytes follow as
    // pixels, its count bytes taking values with them (12, 0, then 255 and 0:
    // a run of 63 zeros from column 2 of row 4), and what they do not reach
    // stays 255.
    const bytes file = pcx_raw_file(pcx_window(20, 800), bytes(80, 3));
    ASSERT_EQ(decode(file), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 3, CANVAS_ORIGIN + 4), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 16, CANVAS_ORIGIN + 4), 0);
    const std::uint32_t total = std::accumulate(counters.begin(), counters.end(), 0U);
    EXPECT_GT(total, 80U + 700U);
    EXPECT_EQ(at(CANVAS_ORIGIN + 5, CANVAS_ORIGIN + 700), 255);
}

TEST_F(Reader, CountByteAsTheLastByteEndsTheData)
{
    bytes file = pcx_raw_file(pcx_window(20, 100), bytes(800, 5), false);
    file.push_back(192 + 9);
    // Exactly sized, so that reading past the end would be caught.
    auto* exact = new std::uint8_t[file.size()];
    std::copy(file.begin(), file.end(), exact);
    EXPECT_EQ(pcx_decode(static_cast<std::uint32_t>(file.size()), exact, CANVAS_ORIGIN, CANVAS_ORIGIN, board.record(),
                         counters),
              decode_result::decoded);
    delete[] exact;
    EXPECT_EQ(counters[5], 800U);
    EXPECT_EQ(at(CANVAS_ORIGIN + 5, CANVAS_ORIGIN + 40), 255);
}

TEST_F(Reader, RunPastTheCanvasEndIsDropped)
{
    // 810 rows, the last of which ends in a run of 63 that would reach beyond
    // the canvas, whose pixels the fixture sizes exactly.  1290 wide, the run
    // begins at the row's last pixel, which the frame covers; 1280 wide, it
    // begins 20 pixels before the row's end and fills the canvas up to its
    // very last byte, which lies beyond the picture.
    struct last_run {
        int width;
        std::uint8_t last_byte;
    };
    for (const last_run c : {last_run{1290, 1}, last_run{1280, 4}}) {
        SCOPED_TRACE(c.width);
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        bytes row;  // the row's first 1260 pixels
        for (int i = 0; i < 20; ++i) {
            row.insert(row.end(), {192 + 63, 1});
        }
        const auto rest = static_cast<std::uint8_t>(c.width - 1260);
        bytes data;
        for (int y = 0; y < 809; ++y) {
            data.insert(data.end(), row.begin(), row.end());
            data.insert(data.end(), {static_cast<std::uint8_t>(192 + rest), 1});
        }
        data.insert(data.end(), row.begin(), row.end());
        if (c.width == 1290) {
            data.insert(data.end(), {192 + 29, 1});
        }
        data.insert(data.end(), {192 + 63, 4});
        ASSERT_EQ(decode(pcx_raw_file(pcx_window(c.width, 810), data, false)), 0);
        EXPECT_EQ(board.pixels().back(), c.last_byte);
        EXPECT_EQ(counters[4], 63U);
        EXPECT_EQ(counters[1], static_cast<std::uint32_t>(c.width * 810) - (c.width == 1290 ? 1U : 20U));
    }
}

TEST_F(Reader, FrameIsPaintedInTheMostFrequentIndex)
{
    picture image = numbered_picture();
    ASSERT_EQ(decode(pcx_file(image)), 0);
    // Every index occurs once: the lowest, 0, wins the tie.
    for (int i = 0; i < 9; ++i) {
        for (const int band : {0, 1, 2, 6, 7, 8}) {
            EXPECT_EQ(at(CANVAS_ORIGIN + i, CANVAS_ORIGIN + band), 0);
            EXPECT_EQ(at(CANVAS_ORIGIN + band, CANVAS_ORIGIN + i), 0);
        }
    }
    EXPECT_EQ(at(CANVAS_ORIGIN + 3, CANVAS_ORIGIN + 3), 33);
}

TEST_F(Reader, ThinPicturesAreAllFrameAndReachIntoTheMargin)
{
    struct thin {
        int width;
        int height;
    };
    for (const thin t : {thin{1, 9}, thin{2, 9}, thin{6, 9}, thin{9, 1}, thin{9, 2}, thin{9, 6}}) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height));
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        picture image = blank_picture(t.width, t.height, 5);
        image.set(0, 0, 6);
        image.set(t.width - 1, t.height - 1, 6);
        ASSERT_EQ(decode(pcx_file(image)), 0);
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                EXPECT_EQ(at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + y), 5);
            }
        }
        // Bands of a picture thinner than 3 lie beside it, over its extent.
        const int outside_rows = std::max(0, 3 - t.height);
        const int outside_columns = std::max(0, 3 - t.width);
        for (int d = 1; d <= 2; ++d) {
            const std::uint8_t expected_row = d <= outside_rows ? 5 : 255;
            const std::uint8_t expected_column = d <= outside_columns ? 5 : 255;
            EXPECT_EQ(at(CANVAS_ORIGIN, CANVAS_ORIGIN - d), expected_row);
            EXPECT_EQ(at(CANVAS_ORIGIN, CANVAS_ORIGIN + t.height - 1 + d), expected_row);
            EXPECT_EQ(at(CANVAS_ORIGIN - d, CANVAS_ORIGIN), expected_column);
            EXPECT_EQ(at(CANVAS_ORIGIN + t.width - 1 + d, CANVAS_ORIGIN), expected_column);
        }
        EXPECT_EQ(at(CANVAS_ORIGIN - 1, CANVAS_ORIGIN - 1), 255);
    }
}

TEST_F(Reader, NothingCountedPaintsTheFrameIn255)
{
    bytes data;
    for (int i = 0; i < 400; ++i) {
        data.insert(data.end(), {192, 3});
    }
    ASSERT_EQ(decode(pcx_raw_file(pcx_window(9, 9), data, false)), 0);
    EXPECT_TRUE(std::all_of(counters.begin(), counters.end(), [](std::uint32_t n) { return n == 0; }));
    EXPECT_TRUE(canvas_untouched());
}

TEST_F(Reader, PaddedRowsAreReadAtTheirStoredLength)
{
    // Width 9, stored rows of 10: the padding byte is neither drawn nor
    // counted, and rows do not drift.
    picture image = numbered_picture();
    ASSERT_EQ(decode(pcx_file(image, 10)), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 3, CANVAS_ORIGIN + 5), 53);
    EXPECT_EQ(at(CANVAS_ORIGIN + 5, CANVAS_ORIGIN + 5), 55);
    EXPECT_EQ(at(CANVAS_ORIGIN + 9, CANVAS_ORIGIN + 5), 255);
    EXPECT_EQ(counters[0], 1U);

    // A run crossing the end of a stored row loses its excess.
    bytes data;
    for (int y = 0; y < 9; ++y) {
        data.insert(data.end(), {192 + 12, static_cast<std::uint8_t>(y + 1)});
    }
    pcx_fields padded = pcx_window(9, 9);
    padded.bytes_per_line = 10;
    std::fill(board.pixels().begin(), board.pixels().end(), 255);
    ASSERT_EQ(decode(pcx_raw_file(padded, data)), 0);
    EXPECT_EQ(at(CANVAS_ORIGIN + 4, CANVAS_ORIGIN + 4), 5);
    EXPECT_EQ(at(CANVAS_ORIGIN + 9, CANVAS_ORIGIN + 4), 255);
    EXPECT_EQ(counters[5], 9U);
}

TEST_F(Reader, RowsStoredAtAnyLength)
{
    // Writers that pad to a multiple of 4 store a 1290-wide picture in rows of
    // 1292; a row may be stored at up to 65535 bytes.  The background (3) is
    // not the padding's 0, so a drift would show as stray pixels and counts.
    struct stored_case {
        int width;
        std::uint16_t per_line;
    };
    for (const stored_case c :
         {stored_case{1289, 1290}, stored_case{1290, 1292}, stored_case{1290, 65535}, stored_case{7, 65535}}) {
        SCOPED_TRACE(std::to_string(c.width) + " in " + std::to_string(c.per_line));
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        counters.fill(0);
        picture image = blank_picture(c.width, 20, 3);
        for (int y = 0; y < 20; ++y) {
            image.set(3 + ((y * 5) % (c.width - 6)), y, 7);
        }
        ASSERT_EQ(decode(pcx_file(image, c.per_line)), 0);
        EXPECT_EQ(counters[0], 0U);
        EXPECT_EQ(counters[7], 20U);
        EXPECT_EQ(counters[3], (20U * static_cast<unsigned>(c.width)) - 20U);
        for (int y = 3; y < 17; ++y) {  // within the frame
            for (int x = 3; x < c.width - 3; ++x) {
                ASSERT_EQ(at(CANVAS_ORIGIN + x, CANVAS_ORIGIN + y), image.at(x, y)) << x << "," << y;
            }
        }
        const auto untouched = std::count(board.pixels().begin(), board.pixels().end(), 255);
        EXPECT_EQ(untouched, (1300 * 820) - (20 * c.width));  // nothing beyond the picture
    }
}

TEST_F(Reader, RowsAreTheWidthWhenTheStoredLengthIsNoLonger)
{
    // bytes-per-line 0 or equal to the odd width: rows are exactly the width,
    // and a run crossing the end spills.
    for (const std::uint16_t per_line : {std::uint16_t{0}, std::uint16_t{9}}) {
        SCOPED_TRACE(per_line);
        std::fill(board.pixels().begin(), board.pixels().end(), 255);
        bytes data;
        for (int y = 0; y < 9; ++y) {
            data.insert(data.end(), {192 + 12, static_cast<std::uint8_t>(y + 1)});
        }
        pcx_fields fields = pcx_window(9, 9);
        fields.bytes_per_line = per_line;
        ASSERT_EQ(decode(pcx_raw_file(fields, data)), 0);
        EXPECT_EQ(at(CANVAS_ORIGIN + 4, CANVAS_ORIGIN + 4), 5);
        EXPECT_EQ(at(CANVAS_ORIGIN + 11, CANVAS_ORIGIN + 4), 5);
        EXPECT_EQ(at(CANVAS_ORIGIN + 12, CANVAS_ORIGIN + 4), 255);
        EXPECT_EQ(counters[5], 12U);
    }
}

TEST(MostFrequentIndex, StrictlyGreaterWinsSoTheLowestIndexTakesATie)
{
    const auto counted = [](std::initializer_list<std::pair<int, std::uint32_t>> counts) {
        histogram counters{};
        for (const auto& [index, count] : counts) {
            counters[static_cast<std::size_t>(index)] = count;
        }
        return most_frequent_index(counters);
    };
    EXPECT_EQ(counted({{1, 5}, {2, 9}, {3, 9}, {4, 2}}), 2);
    EXPECT_EQ(counted({{0, 7}, {255, 7}}), 0);
    EXPECT_EQ(counted({{255, 8}, {3, 7}}), 255);
    EXPECT_EQ(counted({{0, 1}, {1, 0xffffffffU}, {2, 0x80000000U}}), 1);
    EXPECT_EQ(counted({}), std::nullopt);  // no pixel decoded
}

TEST(ReaderBounds, NothingIsWrittenBeyondTheCanvasAtAnyEdge)
{
    // The canvas inside guard bytes, which no decoding may touch, and the
    // canvas itself held to the plain reading: the largest pictures (their
    // last row on the canvas's last byte), stored at their width and beyond
    // it, in runs of every length that cross row ends, with the data cut at
    // every one of the last 160 bytes before the trailer (so that a run
    // set in fixed-size stores is put back at each place), and a picture
    // one pixel narrower.  AddressSanitizer aside, only such guards show a
    // store that a bound lets past the canvas.
    constexpr std::size_t GUARD = 256;
    constexpr std::uint8_t GUARD_BYTE = 0x5A;
    const std::size_t canvas_bytes = std::size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
    std::vector<std::uint8_t> block(GUARD + canvas_bytes + GUARD);
    struct shape {
        int width;
        std::uint16_t stored;
    };
    for (const shape s : {shape{1290, 1290}, shape{1289, 1290}, shape{1290, 1300}}) {
        picture image = blank_picture(s.width, 810, 0);
        for (int y = 0, run = 1, value = 1; y < 810; ++y) {
            for (int x = 0; x < s.width; ++x) {
                image.set(x, y, static_cast<std::uint8_t>(value));
                if (--run == 0) {
                    value = (value % 250) + 1;
                    run = value % 64;
                }
            }
        }
        const bytes whole = pcx_file(image, s.stored, false);
        for (std::size_t cut = 0; cut <= 160; ++cut) {
            SCOPED_TRACE("width " + std::to_string(s.width) + ", stored " + std::to_string(s.stored) + ", cut " +
                         std::to_string(cut));
            bytes file(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
            const bytes trailer = test_trailer();
            file.insert(file.end(), trailer.begin(), trailer.end());
            std::fill(block.begin(), block.end(), GUARD_BYTE);
            std::fill_n(block.begin() + GUARD, canvas_bytes, CANVAS_EMPTY);
            histogram counters{};
            const canvas_record target{CANVAS_WIDTH, CANVAS_HEIGHT, block.data() + GUARD};
            const auto result = static_cast<int>(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(),
                                                            CANVAS_ORIGIN, CANVAS_ORIGIN, target, counters));
            plain_reading plain;
            read_plainly(file.data(), static_cast<std::uint32_t>(file.size()), plain);
            ASSERT_EQ(result, plain.result);
            ASSERT_TRUE(std::all_of(block.begin(), block.begin() + GUARD, [](std::uint8_t v) {
                return v == GUARD_BYTE;
            })) << "written before the canvas";
            ASSERT_TRUE(std::all_of(block.end() - GUARD, block.end(), [](std::uint8_t v) { return v == GUARD_BYTE; }))
                << "written beyond the canvas";
            ASSERT_TRUE(std::equal(plain.pixels.begin(), plain.pixels.end(), block.begin() + GUARD));
            ASSERT_EQ(counters, plain.counters);
        }
    }
}
