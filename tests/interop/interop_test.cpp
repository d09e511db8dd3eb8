// PCX files written by ImageMagick, Pillow and netpbm go through the tool, and
// its templates are read back by all three.

#include <gtest/gtest.h>

#include <sstream>

#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "support/canvas_fixture.h"
#include "support/pcx_files.h"
#include "support/process.h"
#include "tool/template_output.h"

namespace {

const std::string CONVERT = "/usr/bin/convert";
const std::string PYTHON = "/usr/bin/python3";
const std::string PCXTOPPM = "/usr/bin/pcxtoppm";
const std::string PPMTOPCX = "/usr/bin/ppmtopcx";

constexpr int HEIGHT = 80;

using rgb = std::array<std::uint8_t, 3>;
constexpr rgb RECTANGLE_COLOURS[3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};

// Three filled rectangles, black, red and blue, on white and well apart:
// areas 1, 2 and 3.
struct drawing {
    int width;
    std::vector<std::pair<int, int>> centres;  // of areas 1, 2, 3
};

drawing rectangles_ppm(const std::string& path, int width)
{
    std::ostringstream ppm;
    ppm << "P6\n" << width << " " << HEIGHT << "\n255\n";
    const int spans[3][2] = {{10, 29}, {50, 69}, {90, width - 12}};
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb colour{255, 255, 255};
            for (std::size_t k = 0; k < 3; ++k) {
                if (x >= spans[k][0] && x <= spans[k][1] && y >= 20 && y <= 59) {
                    colour = RECTANGLE_COLOURS[k];
                }
            }
            ppm.write(reinterpret_cast<const char*>(colour.data()), 3);
        }
    }
    const std::string text = ppm.str();
    write_file(path, bytes(text.begin(), text.end()));
    return {width, {{20, 40}, {60, 40}, {(90 + width - 12) / 2, 40}}};
}

std::string in(const temp_dir& dir, const std::string& name)
{
    return dir / name;
}

// Width, height and RGB pixels of a binary PPM.
struct rgb_image {
    int width = 0;
    int height = 0;
    std::string pixels;
    rgb at(int x, int y) const
    {
        const auto i = static_cast<std::size_t>(3 * ((y * width) + x));
        return {static_cast<std::uint8_t>(pixels[i]), static_cast<std::uint8_t>(pixels[i + 1]),
                static_cast<std::uint8_t>(pixels[i + 2])};
    }
};

rgb_image parse_ppm(const std::string& data)
{
    std::istringstream stream(data);
    std::string magic;
    int maximum = 0;
    rgb_image image;
    stream >> magic >> image.width >> image.height >> maximum;
    stream.get();
    image.pixels.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return image;
}

rgb colour_of(int area)
{
    return template_palette[static_cast<std::size_t>(area)];
}

// Whether this Pillow reads rows padded by more than one byte.  Debian's 9.4
// does not (it reports a buffer overrun), whoever wrote the file.
bool pillow_reads_long_padding()
{
    const outcome probe = run_program({PYTHON, "-c", "import PIL; print(int(PIL.__version__.split('.')[0]) >= 10)"});
    return probe.out == "True\n";
}

// The template read back by the three readers, checked at the areas' centres
// and at the background.  Pillow is left out for rows padded by more than a
// byte when it cannot read those at all.
void check_template(const std::string& path, const drawing& d, bool long_padding = false)
{
    std::ostringstream script;
    script << "from PIL import Image\nim = Image.open('" << path << "')\n"
           << "print(im.size[0], im.size[1], im.mode"
           << ", im.getpixel((2, 2))";
    for (const auto& [x, y] : d.centres) {
        script << ", im.getpixel((" << x << ", " << y << "))";
    }
    script << ")\n";
    const outcome pillow = run_program({PYTHON, "-c", script.str()});
    if (!long_padding || pillow_reads_long_padding()) {
        EXPECT_EQ(pillow.out, std::to_string(d.width) + " " + std::to_string(HEIGHT) + " P 0 1 2 3\n") << pillow.err;
    } else {
        EXPECT_NE(pillow.err.find("buffer overrun"), std::string::npos) << pillow.err;
    }

    const outcome magick_size = run_program({CONVERT, path, "-format", "%w %h", "info:"});
    EXPECT_EQ(magick_size.out, std::to_string(d.width) + " " + std::to_string(HEIGHT));
    const outcome magick = run_program({CONVERT, path, "-depth", "8", "ppm:-"});
    const outcome netpbm = run_program({PCXTOPPM, path});
    for (const outcome* reader : {&magick, &netpbm}) {
        const rgb_image image = parse_ppm(reader->out);
        ASSERT_EQ(image.width, d.width) << reader->err;
        ASSERT_EQ(image.height, HEIGHT);
        EXPECT_EQ(image.at(2, 2), colour_of(0));
        for (std::size_t k = 0; k < d.centres.size(); ++k) {
            EXPECT_EQ(image.at(d.centres[k].first, d.centres[k].second), colour_of(static_cast<int>(k + 1)));
        }
    }
}

void through_the_tool(const temp_dir& dir, const std::string& input, const drawing& d, bool long_padding = false)
{
    const outcome run = run_tool_process({"pcx-template", input, "tpl.pcx"}, {.directory = dir.path()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.substr(0, 15), "3 areas found o");
    check_template(dir / "tpl.pcx", d, long_padding);
}

}  // namespace

TEST(Interop, ImageMagickInput)
{
    const temp_dir dir;
    const drawing d = rectangles_ppm(in(dir, "in.ppm"), 121);
    ASSERT_EQ(run_program({CONVERT, in(dir, "in.ppm"), "-type", "Palette", in(dir, "in.pcx")}).status, 0);
    through_the_tool(dir, "in.pcx", d);
}

TEST(Interop, PillowInputEvenAndOddWidths)
{
    for (const int width : {120, 121}) {
        SCOPED_TRACE(width);
        const temp_dir dir;
        const drawing d = rectangles_ppm(in(dir, "in.ppm"), width);
        const std::string script = "from PIL import Image\nImage.open('" + in(dir, "in.ppm") +
                                   "').convert('P', palette=Image.ADAPTIVE, colors=256).save('" + in(dir, "in.pcx") +
                                   "')\n";
        ASSERT_EQ(run_program({PYTHON, "-c", script}).status, 0);
        through_the_tool(dir, "in.pcx", d);
    }
}

TEST(Interop, NetpbmInput)
{
    const temp_dir dir;
    const drawing d = rectangles_ppm(in(dir, "in.ppm"), 121);
    const outcome converted = run_program({PPMTOPCX, "-8bit", in(dir, "in.ppm")});
    ASSERT_EQ(converted.status, 0);
    write_file(in(dir, "in.pcx"), bytes(converted.out.begin(), converted.out.end()));
    through_the_tool(dir, "in.pcx", d);
}

TEST(Interop, TemplateOfRowsStoredAtAMultipleOfFour)
{
    // The drawing 1290 wide in rows of 1292, as writers that pad to a multiple
    // of 4 store it, on white at index 3 so that the padding's 0 is not the
    // background: each reader sees the template straight.
    const temp_dir dir;
    const drawing d = rectangles_ppm(in(dir, "in.ppm"), 1290);
    picture image = blank_picture(1290, HEIGHT, 3);
    const bytes ppm = read_file(in(dir, "in.ppm"));
    const rgb_image source = parse_ppm(std::string(ppm.begin(), ppm.end()));
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < 1290; ++x) {
            const auto k = std::find(std::begin(RECTANGLE_COLOURS), std::end(RECTANGLE_COLOURS), source.at(x, y));
            if (k != std::end(RECTANGLE_COLOURS)) {
                image.set(x, y, static_cast<std::uint8_t>(k - std::begin(RECTANGLE_COLOURS)));
            }
        }
    }
    write_file(in(dir, "in.pcx"), pcx_file(image, 1292));
    through_the_tool(dir, "in.pcx", d, true);
    const bytes output = read_file(in(dir, "tpl.pcx"));
    EXPECT_EQ(output[66] | (output[67] << 8), 1292);
}

TEST(Interop, ImageMagickFormsThatAreRefused)
{
    // Many colours come out as 3 planes, two colours as 1 bit per pixel.
    const temp_dir dir;
    ASSERT_EQ(run_program({CONVERT, "-size", "200x150", "gradient:red-blue", in(dir, "rgb.pcx")}).status, 0);
    ASSERT_EQ(run_program({CONVERT, "-size", "200x150", "xc:white", "-fill", "black", "-draw", "rectangle 20,20 80,80",
                           "-type", "Palette", in(dir, "bits.pcx")})
                  .status,
              0);
    for (const char* name : {"rgb.pcx", "bits.pcx"}) {
        SCOPED_TRACE(name);
        const bytes file = read_file(in(dir, name));
        ASSERT_GT(file.size(), 896U);
        EXPECT_TRUE(file[65] != 1 || file[3] != 8);
        const outcome run = run_tool_process({"pcx-template", name}, {.directory = dir.path()});
        EXPECT_EQ(run.status, 127);
        EXPECT_EQ(run.out, "PCX file load error -1.\n"
                           "Input file must be 1 plane, 8 bits per pixel.\n"
                           "Maximum size: 1280*800 pixels.\n");
    }
}

TEST(Interop, OddWidthFromPillowDecodesToItsPixels)
{
    // Random indices, those from 192 on included, in a picture whose rows
    // Pillow pads to an even length.
    const temp_dir dir;
    const std::string script = "import random\nfrom PIL import Image\nrandom.seed(5)\n"
                               "im = Image.new('P', (101, 37))\n"
                               "im.putdata([random.choice([0, 1, 7, 191, 192, 200, 255]) for _ in range(101 * 37)])\n"
                               "im.save('" +
                               in(dir, "odd.pcx") +
                               "')\n"
                               "open('" +
                               in(dir, "odd.raw") + "', 'wb').write(im.tobytes())\n";
    ASSERT_EQ(run_program({PYTHON, "-c", script}).status, 0);
    const bytes file = read_file(in(dir, "odd.pcx"));
    const bytes raw = read_file(in(dir, "odd.raw"));
    ASSERT_EQ(file[66] | (file[67] << 8), 102);  // the padded row length

    test_canvas board(1300, 820, 255);
    histogram counters{};
    ASSERT_EQ(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), 10, 10, canvas.pixels, counters), 0);
    histogram expected{};
    for (const std::uint8_t value : raw) {
        ++expected[value];
    }
    EXPECT_EQ(counters, expected);
    for (int y = 3; y < 37 - 3; ++y) {
        for (int x = 3; x < 101 - 3; ++x) {
            ASSERT_EQ(board.at(10 + x, 10 + y), raw[static_cast<std::size_t>((y * 101) + x)]) << x << "," << y;
        }
    }
    EXPECT_EQ(board.at(10 + 101, 10 + 5), 255);  // the padding is not drawn
}
