// The template maker's face for JavaScript, after the WebAssembly glue
// (createPcxTemplateModule) and the module's bytes (PCX_TEMPLATE_WASM, in
// base64), which assemble.mjs puts before it.  Bytes in, bytes out: the
// library's heap is never seen.

export const VERSION = "@PCX_TEMPLATE_VERSION@";

// The outcomes of making a template, as the C API numbers them.
export const OUTCOMES = Object.freeze({
    MADE: 0,
    TOO_SMALL: 1,
    REFUSED: 2,
    TOO_LARGE: 3,
    NO_CANVAS: 4,
    NO_MEMORY: 5,
    BAD_AREA_COUNT: 6,
    INVALID_ARGUMENT: 7,
});

const OUTCOME_NAMES = Object.freeze(Object.fromEntries(Object.entries(OUTCOMES).map(([name, value]) => [value, name])));

function wasmBytes() {
    if (typeof Buffer === "function") {
        return new Uint8Array(Buffer.from(PCX_TEMPLATE_WASM, "base64"));
    }
    const text = atob(PCX_TEMPLATE_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
        bytes[i] = text.charCodeAt(i);
    }
    return bytes;
}

// A summary line is printed where the areas were numbered.
function withSummary(outcome) {
    return outcome === OUTCOMES.MADE || outcome === OUTCOMES.BAD_AREA_COUNT || outcome === OUTCOMES.NO_MEMORY;
}

function templateMaker(module) {
    const version = module.UTF8ToString(module._pcx_template_version());

    function message(outcome, summary) {
        const length = module._pcx_template_message(outcome, summary, 0, 0);
        const text = module._malloc(length + 1);
        module._pcx_template_message(outcome, summary, text, length + 1);
        const said = module.UTF8ToString(text);
        module._free(text);
        return said;
    }

    function makeTemplate(bytes) {
        let input;
        if (bytes instanceof Uint8Array) {
            input = bytes;
        } else if (bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes)) {
            input = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
                                                 : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        } else {
            throw new TypeError("makeTemplate takes the bytes of a PCX file: a Uint8Array or an ArrayBuffer");
        }
        if (input.length > 0xFFFFFFFF) {
            throw new RangeError("makeTemplate takes at most 4,294,967,295 bytes");
        }
        // The summary (four 32-bit numbers), then the template's address and
        // length, each 32 bits wide in WebAssembly.
        const out = module._malloc(24);
        const file = module._malloc(Math.max(input.length, 1));
        if (out === 0 || file === 0) {
            module._free(out);
            module._free(file);
            throw new RangeError("no memory for the drawing in the WebAssembly heap");
        }
        // The heap may grow, and its buffer with it, at any call: views are
        // taken anew after each.
        new Uint8Array(module.HEAPU8.buffer).set(input, file);
        const outcome = module._pcx_template_make(file, input.length, out, out + 16, out + 20);
        module._free(file);
        const view = new DataView(module.HEAPU8.buffer);
        const summary = withSummary(outcome)
            ? {
                  areas: view.getInt32(out, true),
                  firstRow: view.getInt32(out + 4, true),
                  lastRow: view.getInt32(out + 8, true),
                  background: view.getInt32(out + 12, true),
              }
            : null;
        const address = view.getUint32(out + 16, true);
        const length = view.getUint32(out + 20, true);
        const template = outcome === OUTCOMES.MADE ? new Uint8Array(module.HEAPU8.buffer).slice(address, address + length) : null;
        module._pcx_template_free(address);
        const said = message(outcome, out);
        module._free(out);
        return {
            outcome,
            outcomeName: OUTCOME_NAMES[outcome],
            exitStatus: module._pcx_template_exit_status(outcome),
            summary,
            summaryLine: summary
                ? `${summary.areas} areas found on canvas rows ${summary.firstRow}-${summary.lastRow}, background ${summary.background}`
                : "",
            message: said,
            template,
        };
    }

    return Object.freeze({ version, makeTemplate });
}

let loading = null;

// Loads the module once, and gives { version, makeTemplate }.
export default function loadPcxTemplate() {
    if (loading === null) {
        loading = createPcxTemplateModule({ wasmBinary: wasmBytes() }).then(templateMaker);
    }
    return loading;
}

// Makes the template of the PCX file in `bytes`, loading the module first
// where it is not loaded yet.
export async function makeTemplate(bytes) {
    return (await loadPcxTemplate()).makeTemplate(bytes);
}
