// The WebAssembly module in node against the native library, on every seed
// of the fuzzers and every example: the same outcome, exit status, summary,
// message and template bytes, refusals included.
//
//   node --test web/test/node_test.mjs   with PCX_TEMPLATE_MODULE (the built
//   pcx-template.mjs), PCX_TEMPLATE_PROBE (the native library's probe) and
//   PCX_TEMPLATE_SOURCE (the source tree) in the environment.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

const { PCX_TEMPLATE_MODULE, PCX_TEMPLATE_PROBE, PCX_TEMPLATE_SOURCE } = process.env;
const { default: loadPcxTemplate, makeTemplate, OUTCOMES, VERSION } = await import(PCX_TEMPLATE_MODULE);
const scratch = mkdtempSync(join(process.env.TMPDIR || tmpdir(), "pcx-template-node-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

function native(path) {
    const out = join(scratch, "native.pcx");
    rmSync(out, { force: true });
    const printed = execFileSync(PCX_TEMPLATE_PROBE, [path, out], { encoding: "latin1", timeout: 20000 });
    const newline = printed.indexOf("\n");
    const [outcome, exitStatus, areas, firstRow, lastRow, background, length] = printed.slice(0, newline).split(" ").map(Number);
    return {
        outcome,
        exitStatus,
        summary: { areas, firstRow, lastRow, background },
        message: printed.slice(newline + 1),
        template: length > 0 ? new Uint8Array(readFileSync(out)) : null,
    };
}

const drawings = [];
for (const folder of ["examples", "fuzz/corpus", "fuzz/run-corpus"]) {
    for (const name of readdirSync(join(PCX_TEMPLATE_SOURCE, folder)).sort()) {
        if (folder !== "examples" || name.endsWith(".pcx")) {
            drawings.push(join(folder, name));
        }
    }
}

test("every drawing gives what the native library gives", async () => {
    const maker = await loadPcxTemplate();
    let made = 0;
    for (const drawing of drawings) {
        const path = join(PCX_TEMPLATE_SOURCE, drawing);
        const expected = native(path);
        const result = maker.makeTemplate(readFileSync(path));
        assert.equal(result.outcome, expected.outcome, drawing);
        assert.equal(result.exitStatus, expected.exitStatus, drawing);
        assert.deepEqual(result.summary ?? { areas: 0, firstRow: 0, lastRow: 0, background: 0 }, expected.summary, drawing);
        assert.equal(result.message, expected.message, drawing);
        assert.deepEqual(result.template, expected.template, drawing);
        made += result.template ? 1 : 0;
    }
    assert.ok(drawings.length > 200 && made > 20, `${drawings.length} drawings, ${made} templates`);
});

test("bytes in every form, and what is not bytes", async () => {
    const house = readFileSync(join(PCX_TEMPLATE_SOURCE, "examples/house.pcx"));
    const expected = (await makeTemplate(house)).template;
    const copy = new Uint8Array(house);
    for (const form of [copy, copy.buffer, new DataView(copy.buffer), Buffer.from(copy)]) {
        assert.deepEqual((await makeTemplate(form)).template, expected);
    }
    // The template is a copy of its own: the next call does not change it.
    const first = (await makeTemplate(house)).template;
    await makeTemplate(readFileSync(join(PCX_TEMPLATE_SOURCE, "examples/nested.pcx")));
    assert.deepEqual(first, expected);
    await assert.rejects(makeTemplate("house.pcx"), TypeError);
    const empty = await makeTemplate(new Uint8Array(0));
    assert.equal(empty.outcome, OUTCOMES.TOO_SMALL);
    assert.equal(empty.message, "Input file too small, probably no 256 color PCX.\n");
    assert.equal((await loadPcxTemplate()).version, VERSION);
});
