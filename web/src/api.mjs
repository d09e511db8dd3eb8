// The template maker's face for JavaScript, after the WebAssembly glue
// (createPcxTemplateModule) and the module's bytes (PCX_TEMPLATE_WASM, in
// base64), which assemble.mjs puts before it.  Bytes in, bytes out: the
// library's heap is never seen.

export const VERSION = "@PCX_TEMPLATE_VERSION@";

// The outcomes of making a template, as the C API numbers them (assemble.mjs
// holds this table and the two below to the C header).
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

// How a picture's colours become a drawing's, as the C API numbers them.
export const MODES = Object.freeze({ auto: 0, "as-they-are": 1, "fewer-colours": 2, "line-art": 3 });
const MODE_NAMES = Object.freeze(Object.fromEntries(Object.entries(MODES).map(([name, value]) => [value, name])));

// The ways making a drawing of a picture can end.
export const DRAWING_OUTCOMES = Object.freeze({
    MADE: 0,
    INVALID_ARGUMENT: 1,
    TOO_LARGE: 2,
    TOO_MANY_COLOURS: 3,
    NO_MEMORY: 4,
});
const DRAWING_OUTCOME_NAMES = Object.freeze(
    Object.fromEntries(Object.entries(DRAWING_OUTCOMES).map(([name, value]) => [value, name])));

// The C structures' layout in WebAssembly (32-bit pointers and size_t), which
// the library asserts where it is built for it.
const PICTURE = { rgba: 0, width: 4, height: 8, rowStride: 12, size: 16 };
const OPTIONS = { mode: 0, keepSize: 4, size: 8 };
const RECORD = { mode: 0, pictureWidth: 4, pictureHeight: 8, width: 12, height: 16, colours: 20, scale: 24, size: 32 };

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

    // The text that write(text, size), a call of the library's that writes
    // as snprintf does, gives.
    function written(write) {
        const length = write(0, 0);
        const text = module._malloc(length + 1);
        write(text, length + 1);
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
        const file = module._malloc(Math.max(input.length, 1));
        if (file === 0) {
            throw new RangeError("no memory for the drawing in the WebAssembly heap");
        }
        // The heap may grow, and its buffer with it, at any call: views are
        // taken anew after each.
        new Uint8Array(module.HEAPU8.buffer).set(input, file);
        try {
            return templateOf(file, input.length);
        } finally {
            module._free(file);
        }
    }

    // The template of the PCX file of `length` bytes at `file` in the heap.
    function templateOf(file, length) {
        // The summary (four 32-bit numbers), then the template's address and
        // length, each 32 bits wide in WebAssembly.
        const out = module._malloc(24);
        if (out === 0) {
            throw new RangeError("no memory for the drawing in the WebAssembly heap");
        }
        const outcome = module._pcx_template_make(file, length, out, out + 16, out + 20);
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
        const made = view.getUint32(out + 20, true);
        const template = outcome === OUTCOMES.MADE ? new Uint8Array(module.HEAPU8.buffer).slice(address, address + made) : null;
        module._pcx_template_free(address);
        const said = written((text, size) => module._pcx_template_message(outcome, out, text, size));
        // The summary line without its line end.
        const summaryLine = summary
            ? written((text, size) => module._pcx_template_summary_line(out, text, size)).slice(0, -1)
            : "";
        module._free(out);
        return {
            outcome,
            outcomeName: OUTCOME_NAMES[outcome],
            exitStatus: module._pcx_template_exit_status(outcome),
            summary,
            summaryLine,
            message: said,
            template,
        };
    }

    function drawingMessage(outcome) {
        return written((text, size) => module._pcx_template_drawing_message(outcome, text, size));
    }

    function pixelsOf(picture) {
        const { data, width, height } = picture ?? {};
        if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array)) {
            throw new TypeError(
                "makeTemplateFromPixels takes { data, width, height }: an ImageData, or data a Uint8ClampedArray or Uint8Array of RGBA pixels");
        }
        if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || width > 0xFFFFFFFF ||
            height > 0xFFFFFFFF) {
            throw new RangeError("makeTemplateFromPixels takes a width and a height of at least 1 pixel");
        }
        if (data.length < width * height * 4) {
            throw new RangeError(`makeTemplateFromPixels: ${width} x ${height} RGBA pixels need ${width * height * 4} bytes, not ${data.length}`);
        }
        return new Uint8Array(data.buffer, data.byteOffset, width * height * 4);
    }

    function modeOf(options) {
        const mode = options?.mode ?? "auto";
        if (!Object.hasOwn(MODES, mode)) {
            throw new RangeError(`makeTemplateFromPixels: mode is one of ${Object.keys(MODES).join(", ")}, not ${mode}`);
        }
        return MODES[mode];
    }

    // The picture's drawing, then its template: the fields makeTemplate
    // gives (each null, or "", where no drawing was made), and the drawing's.
    function makeTemplateFromPixels(picture, options) {
        const pixels = pixelsOf(picture);
        const mode = modeOf(options);
        const fit = options?.fit ?? true;
        const structures = module._malloc(PICTURE.size + OPTIONS.size + RECORD.size + 8);
        const rgba = module._malloc(pixels.length);
        if (structures === 0 || rgba === 0) {
            module._free(structures);
            module._free(rgba);
            throw new RangeError("no memory for the picture in the WebAssembly heap");
        }
        new Uint8Array(module.HEAPU8.buffer).set(pixels, rgba);
        const at = { picture: structures, options: structures + PICTURE.size };
        at.record = at.options + OPTIONS.size;
        at.out = at.record + RECORD.size;
        let view = new DataView(module.HEAPU8.buffer);
        view.setUint32(at.picture + PICTURE.rgba, rgba, true);
        view.setUint32(at.picture + PICTURE.width, picture.width, true);
        view.setUint32(at.picture + PICTURE.height, picture.height, true);
        view.setUint32(at.picture + PICTURE.rowStride, picture.width * 4, true);
        view.setInt32(at.options + OPTIONS.mode, mode, true);
        view.setInt32(at.options + OPTIONS.keepSize, fit ? 0 : 1, true);
        const drawingOutcome = module._pcx_template_drawing_from_pixels(at.picture, at.options, at.record, at.out, at.out + 4);
        module._free(rgba);
        view = new DataView(module.HEAPU8.buffer);
        const record = (field) => view.getUint32(at.record + RECORD[field], true);
        const conversion = {
            mode: MODE_NAMES[record("mode")] ?? null,
            pictureWidth: record("pictureWidth"),
            pictureHeight: record("pictureHeight"),
            width: record("width"),
            height: record("height"),
            colours: record("colours"),
            scale: view.getFloat64(at.record + RECORD.scale, true),
        };
        const address = view.getUint32(at.out, true);
        const length = view.getUint32(at.out + 4, true);
        const drawing = drawingOutcome === DRAWING_OUTCOMES.MADE
            ? new Uint8Array(module.HEAPU8.buffer).slice(address, address + length) : null;
        module._free(structures);
        // The template of the drawing where it lies, in the heap, before it
        // is given back.
        let made;
        try {
            made = drawing
                ? templateOf(address, length)
                : { outcome: null, outcomeName: null, exitStatus: null, summary: null, summaryLine: "", message: "", template: null };
        } finally {
            module._pcx_template_free(address);
        }
        return {
            ...made,
            drawingOutcome,
            drawingOutcomeName: DRAWING_OUTCOME_NAMES[drawingOutcome],
            drawingMessage: drawingMessage(drawingOutcome),
            conversion,
            drawing,
        };
    }

    return Object.freeze({ version, makeTemplate, makeTemplateFromPixels });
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

// Makes the drawing of a picture's RGBA pixels ({ data, width, height }, an
// ImageData for one), then its template, loading the module first where it
// is not loaded yet.
export async function makeTemplateFromPixels(picture, options) {
    return (await loadPcxTemplate()).makeTemplateFromPixels(picture, options);
}
