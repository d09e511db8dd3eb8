// Pictures through the module's makeTemplateFromPixels in node: the table of
// the pictures people have gives the native library's drawing byte for byte
// and the areas a person sees; pictures of at most 255 colours give the
// drawing the page made of them before the library did; bad pictures throw
// or get an outcome, never a crash.
//
//   node --test web/test/node_pictures_test.mjs   with PCX_TEMPLATE_MODULE
//   (the built pcx-template.mjs) and PCX_TEMPLATE_PICTURES (what
//   make_test_pictures wrote) in the environment.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

const { PCX_TEMPLATE_MODULE, PCX_TEMPLATE_PICTURES } = process.env;
const { default: loadPcxTemplate, makeTemplateFromPixels, DRAWING_OUTCOMES, MODES, OUTCOMES } =
    await import(PCX_TEMPLATE_MODULE);
const pictures = JSON.parse(readFileSync(join(PCX_TEMPLATE_PICTURES, "pictures.json"), "utf8"));
const MODE_NAMES = Object.fromEntries(Object.entries(MODES).map(([name, value]) => [value, name]));

test("the pictures people have give the native drawing and the areas a person sees", async () => {
    const maker = await loadPcxTemplate();
    assert.equal(pictures.length, 6);
    for (const { name, width, height, areas, mode } of pictures) {
        const data = new Uint8ClampedArray(readFileSync(join(PCX_TEMPLATE_PICTURES, `${name}.rgba`)));
        const result = maker.makeTemplateFromPixels({ data, width, height });
        assert.equal(result.drawingOutcome, DRAWING_OUTCOMES.MADE, name);
        assert.equal(result.drawingMessage, "", name);
        assert.deepEqual(result.drawing, new Uint8Array(readFileSync(join(PCX_TEMPLATE_PICTURES, `${name}.drawing.pcx`))), name);
        assert.equal(result.conversion.mode, MODE_NAMES[mode], name);
        assert.equal(result.conversion.pictureWidth, width, name);
        assert.equal(result.conversion.pictureHeight, height, name);
        assert.ok(result.conversion.width <= 1280 && result.conversion.height <= 800, name);
        assert.equal(result.conversion.scale, result.conversion.width / width, name);
        assert.equal(result.outcome, OUTCOMES.MADE, name);
        assert.equal(result.summary.areas, areas, name);
        assert.match(result.summaryLine, new RegExp(`^${areas} areas found`), name);
        assert.ok(result.template instanceof Uint8Array, name);
    }
});

// The page's own conversion before the library had one, kept here as the
// reference it was: a picture's exact colours in the order they first
// appear, rows padded to an even length, runs of at most 63.
function pageDrawingBefore(width, height, rgba) {
    const rgb = new Uint32Array(width * height);
    for (let i = 0; i < rgb.length; ++i) {
        rgb[i] = (rgba[4 * i] << 16) | (rgba[(4 * i) + 1] << 8) | rgba[(4 * i) + 2];
    }
    const index = new Map();
    for (const colour of rgb) {
        if (!index.has(colour)) {
            index.set(colour, index.size);
        }
    }
    const pixels = Uint8Array.from(rgb, (colour) => index.get(colour));
    const palette = new Uint8Array(768).fill(255);
    [...index.keys()].forEach((colour, i) => palette.set([(colour >> 16) & 255, (colour >> 8) & 255, colour & 255], 3 * i));
    const stored = width + (width % 2);
    const coded = [];
    const row = new Uint8Array(stored);
    for (let y = 0; y < height; ++y) {
        row.fill(0);
        row.set(pixels.subarray(y * width, (y + 1) * width));
        for (let x = 0; x < stored; ) {
            const value = row[x];
            let run = 1;
            while (x + run < stored && run < 63 && row[x + run] === value) {
                ++run;
            }
            if (run > 1 || value >= 192) {
                coded.push(192 + run);
            }
            coded.push(value);
            x += run;
        }
    }
    const file = new Uint8Array(128 + coded.length + 769);
    const view = new DataView(file.buffer);
    file.set([10, 5, 1, 8]);
    view.setUint16(8, width - 1, true);
    view.setUint16(10, height - 1, true);
    view.setUint16(12, 72, true);
    view.setUint16(14, 72, true);
    file[65] = 1;
    view.setUint16(66, stored, true);
    view.setUint16(68, 1, true);
    file.set(coded, 128);
    file[128 + coded.length] = 12;
    file.set(palette, 128 + coded.length + 1);
    return file;
}

test("pictures of at most 255 colours give the drawing the page made before", async () => {
    const maker = await loadPcxTemplate();
    let seed = 7;
    const random = (below) => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed % below;
    };
    // Odd and even widths, one colour to 255, long runs and lone pixels.
    for (const [width, height, colours] of [[1, 1, 1], [2, 3, 2], [17, 9, 255], [64, 40, 200], [301, 7, 3], [640, 480, 12]]) {
        const palette = Array.from({ length: colours }, (_, i) => [(i * 37) & 255, (i * 91) & 255, i]);
        const data = new Uint8ClampedArray(width * height * 4);
        for (let i = 0; i < width * height; ++i) {
            const colour = palette[i < colours ? i : (random(4) === 0 ? random(colours) : Math.floor(i / 97) % colours)];
            data.set([...colour, 255], 4 * i);
        }
        for (const mode of ["auto", "as-they-are"]) {
            const result = maker.makeTemplateFromPixels({ data, width, height }, { mode });
            assert.deepEqual(result.drawing, pageDrawingBefore(width, height, data), `${width} x ${height}, ${colours} colours`);
            assert.equal(result.conversion.mode, "as-they-are");
        }
    }
});

test("every mode, and what is no picture", async () => {
    const maker = await loadPcxTemplate();
    const { name, width, height } = pictures.find((picture) => picture.name === "coloured-outlines");
    const data = new Uint8Array(readFileSync(join(PCX_TEMPLATE_PICTURES, `${name}.rgba`)));
    const asked = maker.makeTemplateFromPixels({ data, width, height }, { mode: "as-they-are" });
    assert.equal(asked.drawingOutcome, DRAWING_OUTCOMES.TOO_MANY_COLOURS);
    assert.equal(asked.drawingMessage, "The picture has more than 255 colours; take it with fewer colours, or as line art.\n");
    assert.equal(asked.drawing, null);
    assert.equal(asked.template, null);
    assert.equal(asked.outcome, null);
    assert.equal(maker.makeTemplateFromPixels({ data, width, height }, { mode: "line-art" }).conversion.colours, 2);
    assert.equal(maker.makeTemplateFromPixels({ data, width, height }, { mode: "fewer-colours" }).summary.areas, 6);
    // Kept at its size, a picture larger than the canvas is the maker's to refuse.
    const large = pictures.find((picture) => picture.name === "line-art-2000x1400");
    const pixels = new Uint8Array(readFileSync(join(PCX_TEMPLATE_PICTURES, `${large.name}.rgba`)));
    const kept = maker.makeTemplateFromPixels({ data: pixels, width: large.width, height: large.height }, { fit: false });
    assert.equal(kept.conversion.width, 2000);
    assert.equal(kept.outcome, OUTCOMES.TOO_LARGE);
    assert.equal(kept.exitStatus, 126);
    // A picture of 100,000 x 1 fits as 1280 x 1.
    const line = maker.makeTemplateFromPixels({ data: new Uint8Array(400000), width: 100000, height: 1 });
    assert.deepEqual([line.conversion.width, line.conversion.height], [1280, 1]);
    for (const bad of [null, "picture.png", { data: [1, 2, 3, 4], width: 1, height: 1 }, { data: new Float32Array(4), width: 1, height: 1 }]) {
        assert.throws(() => maker.makeTemplateFromPixels(bad), TypeError);
    }
    for (const [w, h, length] of [[0, 1, 4], [1, 0, 4], [2, 2, 15], [1.5, 1, 8], [-1, 1, 4], [2 ** 32, 1, 4]]) {
        assert.throws(() => maker.makeTemplateFromPixels({ data: new Uint8Array(length), width: w, height: h }), RangeError);
    }
    assert.throws(() => maker.makeTemplateFromPixels({ data, width, height }, { mode: "photo" }), RangeError);
    // An ImageData's shape, a view into a larger buffer.
    const buffer = new Uint8Array(16 + (4 * 4));
    buffer.fill(255);
    const view = new Uint8ClampedArray(buffer.buffer, 16, 16);
    assert.equal(maker.makeTemplateFromPixels({ data: view, width: 2, height: 2 }).drawingOutcome, DRAWING_OUTCOMES.MADE);
    assert.equal((await makeTemplateFromPixels({ data: view, width: 2, height: 2 })).outcome, OUTCOMES.BAD_AREA_COUNT);
});
