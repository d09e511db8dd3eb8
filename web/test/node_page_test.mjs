// The page's own modules in node, as they are in the source tree: its
// reading of PCX files against the module's templates, the areas it shows,
// and the notes it says.
//
//   node --test web/test/node_page_test.mjs   with PCX_TEMPLATE_MODULE (the
//   built pcx-template.mjs) and PCX_TEMPLATE_SOURCE (the source tree) in the
//   environment.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { areasOf } from "../page/areas.mjs";
import { FIT, notesFor } from "../page/notes.mjs";
import { decodePcx } from "../page/pcx_file.mjs";

const { PCX_TEMPLATE_MODULE, PCX_TEMPLATE_SOURCE } = process.env;
const { makeTemplate, OUTCOMES } = await import(PCX_TEMPLATE_MODULE);

test("a template is read as the tool wrote it, and a file cut short says so", async () => {
    const house = new Uint8Array(readFileSync(join(PCX_TEMPLATE_SOURCE, "examples", "house.pcx")));
    const made = await makeTemplate(house);
    assert.equal(made.outcome, OUTCOMES.MADE);
    const template = decodePcx(made.template);
    const drawing = decodePcx(house);
    assert.equal(template.width, drawing.width);
    assert.equal(template.height, drawing.height);
    assert.equal(template.rowsDecoded, template.height);
    assert.equal(template.hasPalette, true);
    // Every area number and none beyond, and the palette's first colour black.
    assert.deepEqual(new Set(template.pixels), new Set(Array.from({ length: made.summary.areas + 1 }, (_, i) => i)));
    assert.deepEqual([...template.palette.subarray(0, 3)], [0, 0, 0]);
    const cut = new Uint8Array([...made.template.subarray(0, 200), ...made.template.subarray(-769)]);
    assert.ok(decodePcx(cut).rowsDecoded < template.height);
    assert.equal(decodePcx(new Uint8Array(2000)), null);
});

test("each area's size and the place for its number, deepest inside it", () => {
    // A 7 x 5 template: area 1 a 5 x 5 block at the left, area 2 a column at
    // the right edge, background between.
    const width = 7;
    const height = 5;
    const pixels = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < 5; ++x) {
            pixels[(y * width) + x] = 1;
        }
        pixels[(y * width) + 6] = 2;
    }
    const areas = areasOf({ width, height, pixels });
    assert.deepEqual(areas.map(({ number, pixels: size }) => [number, size]), [[1, 25], [2, 5]]);
    assert.equal(areas[0].at, (2 * width) + 2);  // the block's centre
    assert.equal(areas[0].depth, 3);
});

test("the notes say what was done and why nothing was made", () => {
    const drawing = { width: 100, height: 50, rowsDecoded: 50, hasPalette: true };
    const result = (outcome, areas, conversion, original) => ({ outcome, summary: { areas }, conversion, original });
    const oneArea = { width: 10, height: 10, pixels: new Uint8Array(100).fill(1) };
    const cases = [
        [result(OUTCOMES.MADE, 3), null, drawing, [], ""],
        [result(OUTCOMES.MADE, 3, { width: 1280, mode: "line-art" }, { width: 2560 }), null, null, [],
         `Scaled to 50 % to fit ${FIT.width} x ${FIT.height}. Taken as line art: a scan or a photo of a drawing, ink on paper.`],
        [result(OUTCOMES.MADE, 3, { width: 10, mode: "as-they-are", colours: 1 }, { width: 10 }), null, null, [],
         "Taken as it is: its 1 colour."],
        [result(OUTCOMES.BAD_AREA_COUNT, 0), null, drawing, [],
         "Nothing is drawn on this picture's background, so there is no area to number."],
        [result(OUTCOMES.BAD_AREA_COUNT, 90), null, drawing, [],
         "This picture has 90 separate pieces; at most 64 can be numbered."],
        [result(OUTCOMES.BAD_AREA_COUNT, 255), null, drawing, [],
         "This picture has 255 or more separate pieces; at most 64 can be numbered."],
        [result(OUTCOMES.MADE, 1), oneArea, drawing, [{ pixels: 100 }],
         "The template is one area covering most of the picture: this looks like a photo. Try taking it as line art."],
        [result(OUTCOMES.MADE, 1), oneArea, drawing, [{ pixels: 50 }], ""],
        [result(OUTCOMES.MADE, 2), null, { ...drawing, rowsDecoded: 20, hasPalette: false }, [],
         "This PCX file ends early: only 20 of its 50 rows are in it, and the rest show as colour 0. " +
         "This PCX file has no 256-colour palette at its end: it is shown in greys, as the tool reads it."],
    ];
    for (const [made, template, shown, areas, expected] of cases) {
        assert.equal(notesFor(made, template, shown, areas), expected);
    }
});
