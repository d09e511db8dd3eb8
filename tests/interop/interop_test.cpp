// PCX files written by ImageMagick, Pillow and netpbm go through the tool, and
// its templates are read back by all three; the documented ways from a drawing
// to a PCX file run as written, GraphicsMagick's and GIMP's included.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "library/template_maker.h"
#include "model/pcx_model.h"
#include "output/template_output.h"
#include "source_location.h"
#include "support/canvas_fixture.h"
#include "support/process.h"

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
            const auto* const k =
                std::find(std::begin(RECTANGLE_COLOURS), std::end(RECTANGLE_COLOURS), source.at(x, y));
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
    ASSERT_EQ(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), 10, 10, board.record(), counters),
              decode_result::decoded);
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

// The ways from a drawing to a PCX file (docs/drawings.md) and from a template back to a
// PNG, run as written there (in a shell, in the drawing's directory) on a
// colour, a black-and-white and a grey anti-aliased drawing of the same three
// pieces: a rectangle, an ellipse and a line, areas 1, 2 and 3.
namespace {

const char* const DRAWINGS_SCRIPT = R"(
from PIL import Image, ImageDraw
im = Image.new('RGB', (160, 100), 'white')
d = ImageDraw.Draw(im)
d.rectangle((10, 20, 40, 70), outline='red', width=3)
d.ellipse((60, 20, 100, 70), outline='blue', width=3)
d.line((110, 80, 150, 20), fill='green', width=4)
im.save('colour.png')
im = Image.new('1', (160, 100), 1)
d = ImageDraw.Draw(im)
d.rectangle((10, 20, 40, 70), outline=0, width=2)
d.ellipse((60, 20, 100, 70), outline=0, width=2)
d.line((110, 80, 150, 20), fill=0, width=2)
im.save('black-and-white.png')
big = Image.new('L', (640, 400), 255)
d = ImageDraw.Draw(big)
d.rectangle((40, 80, 160, 280), outline=0, width=8)
d.ellipse((240, 80, 400, 280), outline=0, width=10)
d.line((440, 320, 600, 80), fill=0, width=12)
big.resize((160, 100), Image.LANCZOS).save('grey.png')
im = Image.new('RGB', (160, 100), 'white')
d = ImageDraw.Draw(im)
for x in range(20):
    for y in range(14):
        im.putpixel((140 + x, 85 + y), (80 + 8 * x, 40 + 12 * y, (37 * x * y) % 256))
d.rectangle((10, 20, 40, 70), outline='black', width=3)
d.ellipse((60, 20, 100, 70), outline='black', width=3)
d.line((110, 80, 150, 20), fill='black', width=4)
im.save('many-colours.png')
big = Image.new('L', (640, 400), 0)
d = ImageDraw.Draw(big)
d.rectangle((40, 80, 160, 280), outline=255, width=8)
d.ellipse((240, 80, 400, 280), outline=255, width=10)
d.line((440, 320, 600, 80), fill=255, width=12)
im = Image.new('RGBA', (160, 100), (0, 0, 0, 0))
im.putalpha(big.resize((160, 100), Image.LANCZOS))
im.save('transparent.png')
)";

// The same drawings as 16-bit PNGs, which Pillow does not write: colour and
// grey, each with and without transparency.
const char* const SIXTEEN_BIT_SCRIPT =
    "/usr/bin/convert colour.png -depth 16 PNG48:colour-16-bit.png && "
    "/usr/bin/convert grey.png -depth 16 -define png:bit-depth=16 -define png:color-type=0 grey-16-bit.png && "
    "/usr/bin/convert transparent.png -depth 16 PNG64:transparent-16-bit.png && "
    "/usr/bin/convert transparent.png -colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16 "
    "grey-16-bit-transparent.png";

// "many-colours": pure black outlines beside a patch of 280 colours, its
// fourth area, so that a palette of 256 colours is full and black may be
// given its last entry, which the tool always takes for background.
// "transparent": anti-aliased black outlines over a background that is
// transparent black, as drawing programs export line art: without the
// transparency it is black on black.
struct drawing_kind {
    const char* name;
    bool transparent;
};
const drawing_kind DRAWINGS[] = {
    {"colour", false},       {"black-and-white", false},   {"grey", false},
    {"many-colours", false}, {"transparent", true},        {"colour-16-bit", false},
    {"grey-16-bit", false},  {"transparent-16-bit", true}, {"grey-16-bit-transparent", true},
};

// Points on each piece, and one on the background.
constexpr std::pair<int, int> ON_PIECES[] = {{10, 45}, {60, 45}, {130, 50}};
constexpr std::pair<int, int> ON_BACKGROUND{2, 2};

struct recipe {
    const char* name;
    const char* command;          // from drawing.png to drawing.pcx, as docs/drawings.md has it
    bool black_and_white;         // whether it serves black-and-white drawings
    bool many_colours;            // whether it serves drawings of more than 256 colours
    bool transparent;             // whether it serves drawings with transparency
    const char* probe = nullptr;  // a command that fails where the recipe's program lacks a part
};

// Names the recipe in test reports.
void PrintTo(const recipe& r, std::ostream* out)
{
    *out << r.name;
}

const recipe RECIPES[] = {
    {"Pillow",
     R"cmd(python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); i = i.point(lambda v: v / 257).convert("L") if i.mode[0] == "I" else i; w = Image.new("RGBA", i.size, "white"); w.alpha_composite(i.convert("RGBA")); w.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=255).save(sys.argv[2])' drawing.png drawing.pcx)cmd",
     true, true, true},
    {"Netpbm", R"cmd(pngtopnm -mix -background white drawing.png | pnmdepth 255 | ppmtopcx -8bit > drawing.pcx)cmd",
     true, false, true},
    {"NetpbmManyColours",
     R"cmd(pngtopnm -mix -background white drawing.png | pnmdepth 255 | pnmquant 256 | ppmtopcx -8bit > drawing.pcx)cmd",
     true, true, true},
    {"ImageMagick",
     R"cmd(convert drawing.png -background white -alpha remove -alpha off -depth 8 -type Palette -set colorspace sRGB drawing.pcx)cmd",
     false, true, true},
    {"ImageMagickThroughNetpbm",
     R"cmd(convert drawing.png -background white -alpha remove -alpha off -depth 8 ppm:- | ppmtopcx -8bit > drawing.pcx)cmd",
     true, false, true},
    {"GraphicsMagick", R"cmd(gm convert drawing.png -depth 8 -type Palette -compress RLE drawing.pcx)cmd", false, true,
     false},
    {"GraphicsMagickThroughNetpbm",
     R"cmd(gm convert drawing.png -background white -flatten -depth 8 ppm:- | ppmtopcx -8bit > drawing.pcx)cmd", true,
     false, true},
    {"Gimp",
     R"cmd(gimp-console -i -b '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "drawing.png" "drawing.png")))) (gimp-context-set-background (quote (255 255 255))) (gimp-image-flatten image) (if (not (= (car (gimp-image-get-precision image)) PRECISION-U8-GAMMA)) (gimp-image-convert-precision image PRECISION-U8-GAMMA)) (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-WEB 0 FALSE FALSE "") (gimp-file-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-layer image)) "drawing.pcx" "drawing.pcx"))' -b '(gimp-quit 0)' && test -e drawing.pcx)cmd",
     true, true, true},
    {"Qt",
     R"cmd(python3 -c 'import sys; from PyQt5.QtCore import Qt; from PyQt5.QtGui import QImage, QPainter; d = QImage(sys.argv[1]); i = QImage(d.size(), QImage.Format_RGB32); i.fill(Qt.white); p = QPainter(i); p.drawImage(0, 0, d); p.end(); i = i.convertToFormat(QImage.Format_Indexed8, Qt.ThresholdDither | Qt.AvoidDither); i.setColorTable(i.colorTable() + [0xff000000] * (256 - i.colorCount())); sys.exit(d.isNull() or not i.save(sys.argv[2], "PCX"))' drawing.png drawing.pcx)cmd",
     true, true, true,
     "python3 -c 'import sys; from PyQt5.QtGui import QImageWriter; "
     "sys.exit(b\"pcx\" not in [bytes(f) for f in QImageWriter.supportedImageFormats()])'"},
};

const char* const WAYS_BACK[] = {
    "pcxtoppm drawing-tpl.pcx | pnmtopng > drawing-tpl.png",
    "convert drawing-tpl.pcx drawing-tpl.png",
};

// Runs a command line as a user would, with the system's programs first on
// the path and the directory as home (GIMP keeps its settings there).
outcome shell(const temp_dir& dir, const std::string& command)
{
    return run_program({"/usr/bin/env", "PATH=/usr/bin:/bin", "HOME=" + dir.path(), "/bin/sh", "-c", command},
                       {.directory = dir.path(), .timeout = 120, .cpu_seconds = 60});
}

bool installed(const std::string& program)
{
    return access(("/usr/bin/" + program).c_str(), X_OK) == 0;
}

// The colours of a PNG at the given points, as Pillow reads them.
std::string colours_at(const std::string& path, const std::vector<std::pair<int, int>>& points)
{
    std::ostringstream script;
    script << "from PIL import Image\nim = Image.open('" << path << "').convert('RGB')\nprint(";
    for (const auto& [x, y] : points) {
        script << "im.getpixel((" << x << ", " << y << ")), ";
    }
    script << ")\n";
    const outcome read = run_program({PYTHON, "-c", script.str()});
    return read.out + read.err;
}

}  // namespace

class Recipes : public testing::TestWithParam<recipe> {};

TEST_P(Recipes, EveryDrawingGivesItsTemplate)
{
    const recipe& r = GetParam();
    const std::string command = r.command;
    const bytes recipes = read_file(std::string(SOURCE_LOCATION) + "/docs/drawings.md");
    EXPECT_NE(std::string(recipes.begin(), recipes.end()).find(command), std::string::npos)
        << "not in docs/drawings.md";
    const std::string program = command.substr(0, command.find(' '));
    if (!installed(program)) {
        GTEST_SKIP() << program << " is not installed";
    }
    if (r.probe != nullptr) {
        const temp_dir scratch;
        if (shell(scratch, r.probe).status != 0) {
            GTEST_SKIP() << "needs what this probe finds: " << r.probe;
        }
    }
    std::vector<std::pair<int, int>> points{ON_BACKGROUND};
    points.insert(points.end(), std::begin(ON_PIECES), std::end(ON_PIECES));
    std::ostringstream expected;  // as Python prints them
    for (int area = 0; area <= 3; ++area) {
        const rgb c = colour_of(area);
        expected << (area == 0 ? "(" : " (") << int{c[0]} << ", " << int{c[1]} << ", " << int{c[2]} << ")";
    }
    expected << "\n";

    for (const drawing_kind& kind : DRAWINGS) {
        const std::string name = kind.name;
        if ((!r.black_and_white && name == "black-and-white") || (!r.many_colours && name == "many-colours") ||
            (!r.transparent && kind.transparent)) {
            continue;
        }
        SCOPED_TRACE("the " + name + " drawing");
        const temp_dir dir;
        ASSERT_EQ(run_program({PYTHON, "-c", DRAWINGS_SCRIPT}, {.directory = dir.path()}).status, 0);
        ASSERT_EQ(shell(dir, SIXTEEN_BIT_SCRIPT).status, 0);
        ASSERT_EQ(rename((dir / (name + ".png")).c_str(), (dir / "drawing.png").c_str()), 0);
        const outcome made = shell(dir, command);
        ASSERT_EQ(made.status, 0) << made.err;
        const outcome run = run_tool_process({"pcx-template", "drawing.pcx"}, {.directory = dir.path()});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.substr(0, 16), name == "many-colours" ? "4 areas found on" : "3 areas found on");
        for (const char* way_back : WAYS_BACK) {
            SCOPED_TRACE(way_back);
            std::remove((dir / "drawing-tpl.png").c_str());
            ASSERT_EQ(shell(dir, way_back).status, 0);
            EXPECT_EQ(colours_at(dir / "drawing-tpl.png", points), expected.str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Recipes, testing::ValuesIn(RECIPES),
                         [](const testing::TestParamInfo<recipe>& param) { return std::string(param.param.name); });

TEST(RecipesLeftOut, WhatImageMagickAndGraphicsMagickMakeOfBlackAndWhite)
{
    // Both store a picture of pure black and white at 1 bit per pixel, whatever
    // they are told, and the tool refuses that: such drawings go through
    // netpbm.
    for (const char* command : {"convert drawing.png -set colorspace sRGB -type Palette drawing.pcx",
                                "gm convert drawing.png -type Palette -compress RLE drawing.pcx"}) {
        if (!installed(std::string(command).substr(0, std::string(command).find(' ')))) {
            continue;
        }
        SCOPED_TRACE(command);
        const temp_dir dir;
        ASSERT_EQ(run_program({PYTHON, "-c", DRAWINGS_SCRIPT}, {.directory = dir.path()}).status, 0);
        ASSERT_EQ(rename((dir / "black-and-white.png").c_str(), (dir / "drawing.png").c_str()), 0);
        ASSERT_EQ(shell(dir, command).status, 0);
        const bytes file = read_file(dir / "drawing.pcx");
        ASSERT_GT(file.size(), 3U);
        EXPECT_EQ(file[3], 1);  // bits per pixel
        EXPECT_EQ(run_tool_process({"pcx-template", "drawing.pcx"}, {.directory = dir.path()}).status, 127);
    }
}
