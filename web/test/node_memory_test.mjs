// The WebAssembly module when its heap cannot grow any more, in a process of
// its own (node --test runs each file in one), so that no earlier call has
// left free blocks large enough for a template: a drawing whose areas are
// numbered but whose template's bytes cannot be had gives NO_MEMORY with the
// summary line, as the native library and the tool give it.
//
//   node --test web/test/node_memory_test.mjs   with PCX_TEMPLATE_MODULE,
//   PCX_TEMPLATE_PROBE and PCX_TEMPLATE_SOURCE as for node_test.mjs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

const { PCX_TEMPLATE_MODULE, PCX_TEMPLATE_PROBE, PCX_TEMPLATE_SOURCE } = process.env;
const { default: loadPcxTemplate, OUTCOMES } = await import(PCX_TEMPLATE_MODULE);
const scratch = mkdtempSync(join(process.env.TMPDIR || tmpdir(), "pcx-template-memory-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// A drawing of the largest size, 1290 x 810, of one dot: its template takes
// some 2 MiB to encode, more than any block an earlier call freed.
function largestDrawing() {
    const width = 1290;
    const height = 810;
    const header = new Uint8Array(128);
    const view = new DataView(header.buffer);
    header.set([10, 5, 1, 8]);
    view.setUint16(8, width - 1, true);
    view.setUint16(10, height - 1, true);
    header[65] = 1;
    view.setUint16(66, width, true);
    const rows = [];
    for (let y = 0; y < height; ++y) {
        const row = [];
        for (let x = 0; x < width; ) {
            if (y === 400 && x === 600) {
                row.push(1);
                ++x;
                continue;
            }
            const run = Math.min(63, width - x, y === 400 && x < 600 ? 600 - x : width - x);
            row.push(192 + run, 0);
            x += run;
        }
        rows.push(...row);
    }
    const trailer = new Uint8Array(769);
    trailer[0] = 12;
    return new Uint8Array([...header, ...rows, ...trailer]);
}

// The drawing with `extra` zeros between its rows and its palette, which the
// reader never looks at: a drawing that takes that much more of the heap.
function padded(drawing, extra) {
    const bytes = new Uint8Array(drawing.length + extra);
    bytes.set(drawing.subarray(0, drawing.length - 769));
    bytes.set(drawing.subarray(drawing.length - 769), bytes.length - 769);
    return bytes;
}

test("no memory for the template's bytes keeps the summary", async () => {
    const maker = await loadPcxTemplate();
    const drawing = largestDrawing();
    const path = join(scratch, "largest.pcx");
    writeFileSync(path, drawing);
    const native = execFileSync(PCX_TEMPLATE_PROBE, [path, join(scratch, "native.pcx")], { encoding: "latin1" });
    const [, , areas, firstRow, lastRow, background] = native.slice(0, native.indexOf("\n")).split(" ").map(Number);
    assert.equal(maker.makeTemplate(drawing).outcome, OUTCOMES.MADE);  // the canvas and the fill's stack made

    const grow = WebAssembly.Memory.prototype.grow;
    WebAssembly.Memory.prototype.grow = () => {
        throw new RangeError("the heap may not grow in this test");
    };
    try {
        // The most padding the heap still takes (the drawing's own bytes
        // then fit, a template's no more), found by halving.
        let fits = 0;
        let refused = 1 << 26;  // beyond the heap of a fresh module (16 MiB)
        while (refused - fits > 4096) {
            const middle = Math.floor((fits + refused) / 2);
            try {
                maker.makeTemplate(padded(drawing, middle));
                fits = middle;
            } catch (error) {
                assert.ok(error instanceof RangeError, String(error));
                refused = middle;
            }
        }
        const result = maker.makeTemplate(padded(drawing, fits));
        assert.equal(result.outcome, OUTCOMES.NO_MEMORY, result.message);
        assert.equal(result.outcomeName, "NO_MEMORY");
        assert.equal(result.template, null);
        assert.deepEqual(result.summary, { areas, firstRow, lastRow, background });
        assert.equal(result.summaryLine,
                     `${areas} areas found on canvas rows ${firstRow}-${lastRow}, background ${background}`);
    } finally {
        WebAssembly.Memory.prototype.grow = grow;
    }
});
