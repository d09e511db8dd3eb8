// The page's own code, after the module's (loadPcxTemplate, makeTemplate and
// PCX_TEMPLATE_MODULE_SOURCE are in scope): a drawing picked or dropped is
// taken as a 256-colour PCX, or turned into one, its template made in a
// worker, and both shown and offered to save.

const element = (id) => document.getElementById(id);
const picker = element("picker");
const drop = element("drop");
const status = element("status");
const summaryLine = element("summary");
const messageBox = element("message");
const drawingCanvas = element("drawing");
const templateCanvas = element("template");
const saveButtons = { pcx: element("save-pcx"), png: element("save-png"), drawing: element("save-drawing") };

// What was made last, for the save buttons (and for tests, which read it).
const made = { name: "", drawing: null, template: null };
window.pcxTemplatePage = made;

// ---- PCX files: the tool's kind, 1 plane of 8 bits, run-length coded ----

const PCX_HEADER = 128;
const PCX_TRAILER = 769;
const MARKER = 12;

function isPcx(bytes) {
    return bytes.length > PCX_HEADER && bytes[0] === 10;
}

// The pixels (palette indices, width x height) and the palette of a PCX file
// of the tool's kind, or null for any other.
function decodePcx(bytes) {
    if (!isPcx(bytes) || bytes[2] !== 1 || bytes[3] !== 8 || bytes[65] !== 1 || bytes.length < PCX_HEADER + PCX_TRAILER) {
        return null;
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const width = view.getUint16(8, true) - view.getUint16(4, true) + 1;
    const height = view.getUint16(10, true) - view.getUint16(6, true) + 1;
    const stored = Math.max(view.getUint16(66, true), width);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        return null;
    }
    const pixels = new Uint8Array(width * height);
    const end = bytes.length - PCX_TRAILER;
    let at = PCX_HEADER;
    for (let y = 0, x = 0; y < height && at < end; ) {
        let count = 1;
        let value = bytes[at++];
        if (value >= 192) {
            count = value - 192;
            if (at >= end) {
                break;
            }
            value = bytes[at++];
        }
        for (; count > 0 && y < height; --count) {
            if (x < width) {
                pixels[(y * width) + x] = value;
            }
            if (++x === stored) {
                x = 0;
                ++y;
            }
        }
    }
    const palette = bytes[end] === MARKER ? bytes.subarray(end + 1, end + PCX_TRAILER)
                                          : Uint8Array.from({ length: 768 }, (_, i) => Math.floor(i / 3));
    return { width, height, pixels, palette };
}

// A PCX file of the tool's kind: rows padded to an even length, as most
// writers store them, with this palette of 256 colours.
function encodePcx(width, height, pixels, palette) {
    const stored = width + (width % 2);
    const rows = [];
    let length = PCX_HEADER + PCX_TRAILER;
    const row = new Uint8Array(stored);
    for (let y = 0; y < height; ++y) {
        row.fill(0);
        row.set(pixels.subarray(y * width, (y + 1) * width));
        const coded = [];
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
        rows.push(coded);
        length += coded.length;
    }
    const file = new Uint8Array(length);
    const view = new DataView(file.buffer);
    file.set([10, 5, 1, 8]);
    view.setUint16(8, width - 1, true);
    view.setUint16(10, height - 1, true);
    view.setUint16(12, 72, true);
    view.setUint16(14, 72, true);
    file[65] = 1;
    view.setUint16(66, stored, true);
    view.setUint16(68, 1, true);
    let at = PCX_HEADER;
    for (const coded of rows) {
        file.set(coded, at);
        at += coded.length;
    }
    file[at] = MARKER;
    file.set(palette, at + 1);
    return file;
}

// ---- Other pictures, turned into a 256-colour PCX ----

// Its RGB pixels, transparency laid on white.
async function rgbOf(bytes, type) {
    const bitmap = await createImageBitmap(new Blob([bytes], type ? { type } : {}));
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, bitmap.width, bitmap.height);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint32Array(canvas.width * canvas.height);
    for (let i = 0; i < rgb.length; ++i) {
        rgb[i] = (rgba[4 * i] << 16) | (rgba[(4 * i) + 1] << 8) | rgba[(4 * i) + 2];
    }
    return { width: canvas.width, height: canvas.height, rgb };
}

// At most 255 colours for the drawing's colours, in order of how often they
// stand (so that index 255, which the tool always takes for background, is
// never used): its exact colours where it has no more, else 255 boxes of a
// median cut, each colour then given its nearest.
function paletteFor(rgb) {
    const counts = new Map();
    for (const colour of rgb) {
        counts.set(colour, (counts.get(colour) || 0) + 1);
    }
    let colours = [...counts.keys()];
    if (colours.length > 255) {
        colours = medianCut(colours, counts, 255);
    }
    const index = new Map();
    colours.forEach((colour, i) => index.set(colour, i));
    const indices = new Uint8Array(rgb.length);
    for (let i = 0; i < rgb.length; ++i) {
        let found = index.get(rgb[i]);
        if (found === undefined) {
            found = nearest(colours, rgb[i]);
            index.set(rgb[i], found);
        }
        indices[i] = found;
    }
    const palette = new Uint8Array(768).fill(255);
    colours.forEach((colour, i) => palette.set([(colour >> 16) & 255, (colour >> 8) & 255, colour & 255], 3 * i));
    return { indices, palette };
}

function channel(colour, c) {
    return (colour >> (16 - (8 * c))) & 255;
}

function medianCut(colours, counts, most) {
    let boxes = [colours];
    while (boxes.length < most) {
        let widest = -1;
        let widestChannel = 0;
        let widestRange = 0;
        boxes.forEach((box, b) => {
            if (box.length < 2) {
                return;
            }
            for (let c = 0; c < 3; ++c) {
                let low = 255;
                let high = 0;
                for (const colour of box) {
                    const v = channel(colour, c);
                    low = Math.min(low, v);
                    high = Math.max(high, v);
                }
                if (high - low > widestRange) {
                    widestRange = high - low;
                    widest = b;
                    widestChannel = c;
                }
            }
        });
        if (widest < 0) {
            break;
        }
        const box = boxes[widest].sort((a, b) => channel(a, widestChannel) - channel(b, widestChannel));
        const total = box.reduce((sum, colour) => sum + counts.get(colour), 0);
        let half = 0;
        let cut = 1;
        for (; cut < box.length - 1; ++cut) {
            half += counts.get(box[cut - 1]);
            if (half * 2 >= total) {
                break;
            }
        }
        boxes.splice(widest, 1, box.slice(0, cut), box.slice(cut));
    }
    // Each box's colour: its most frequent one, so that pure colours (black
    // outlines, a white ground) stay pure.
    return boxes.map((box) => box.reduce((best, colour) => (counts.get(colour) > counts.get(best) ? colour : best)));
}

function nearest(colours, colour) {
    let best = 0;
    let bestDistance = Infinity;
    colours.forEach((candidate, i) => {
        let distance = 0;
        for (let c = 0; c < 3; ++c) {
            const d = channel(candidate, c) - channel(colour, c);
            distance += d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    });
    return best;
}

async function drawingAsPcx(file, bytes) {
    if (isPcx(bytes)) {
        return bytes;  // taken as it is: the tool itself says what it makes of it
    }
    const { width, height, rgb } = await rgbOf(bytes, file.type);
    const { indices, palette } = paletteFor(rgb);
    return encodePcx(width, height, indices, palette);
}

// ---- Showing and saving ----

function show(canvas, decoded) {
    if (decoded === null) {
        canvas.width = 1;
        canvas.height = 1;
        return;
    }
    canvas.width = decoded.width;
    canvas.height = decoded.height;
    const image = new ImageData(decoded.width, decoded.height);
    for (let i = 0; i < decoded.pixels.length; ++i) {
        const p = 3 * decoded.pixels[i];
        image.data.set([decoded.palette[p], decoded.palette[p + 1], decoded.palette[p + 2], 255], 4 * i);
    }
    canvas.getContext("2d").putImageData(image, 0, 0);
}

function save(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

saveButtons.pcx.addEventListener("click", () => save(`${made.name}-tpl.pcx`, made.template, "image/x-pcx"));
saveButtons.drawing.addEventListener("click", () => save(`${made.name}.pcx`, made.drawing, "image/x-pcx"));
saveButtons.png.addEventListener("click", () =>
    templateCanvas.toBlob((png) => png && png.arrayBuffer().then((b) => save(`${made.name}-tpl.png`, new Uint8Array(b), "image/png")), "image/png"));

// ---- Making the template, in a worker where the browser gives one ----

let worker = null;
let workerFailed = false;
let requests = 0;
const waiting = new Map();

function startWorker() {
    const source = `${PCX_TEMPLATE_MODULE_SOURCE}
self.onmessage = async (event) => {
    const result = await makeTemplate(event.data.bytes);
    self.postMessage({ id: event.data.id, result }, result.template ? [result.template.buffer] : []);
};`;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    const started = new Worker(url, { type: "module" });
    started.onmessage = (event) => {
        made.madeIn = "worker";
        waiting.get(event.data.id)?.resolve(event.data.result);
        waiting.delete(event.data.id);
    };
    started.onerror = () => {
        workerFailed = true;
        for (const pending of waiting.values()) {
            pending.fallBack();
        }
        waiting.clear();
    };
    return started;
}

function makeHere(bytes) {
    made.madeIn = "page";
    return makeTemplate(bytes);
}

function make(bytes) {
    if (workerFailed) {
        return makeHere(bytes);
    }
    try {
        worker ??= startWorker();
    } catch {
        workerFailed = true;
        return makeHere(bytes);
    }
    return new Promise((resolve) => {
        const id = ++requests;
        waiting.set(id, { resolve, fallBack: () => makeHere(bytes).then(resolve) });
        worker.postMessage({ id, bytes: bytes.slice() });
    });
}

async function take(file) {
    if (!file) {
        return;
    }
    for (const button of Object.values(saveButtons)) {
        button.disabled = true;
    }
    summaryLine.textContent = "";
    messageBox.textContent = "";
    status.textContent = `Reading ${file.name}…`;
    made.name = file.name.replace(/\.[^.]*$/, "") || "drawing";
    try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const drawing = await drawingAsPcx(file, bytes);
        show(drawingCanvas, decodePcx(drawing));
        status.textContent = `Making the template of ${file.name}…`;
        const result = await make(drawing);
        made.drawing = drawing;
        made.template = result.template;
        summaryLine.textContent = result.summaryLine;
        messageBox.textContent = result.message;
        show(templateCanvas, result.template ? decodePcx(result.template) : null);
        saveButtons.drawing.disabled = false;
        if (result.template) {
            saveButtons.pcx.disabled = false;
            saveButtons.png.disabled = false;
            status.textContent = `Template of ${file.name} made: ${result.summary.areas} areas.`;
        } else {
            status.textContent = `No template for ${file.name} (status ${result.exitStatus}).`;
        }
    } catch (error) {
        status.textContent = `${file.name} could not be read as a picture.`;
        messageBox.textContent = String(error && error.message ? error.message : error);
        show(drawingCanvas, null);
        show(templateCanvas, null);
    }
    made.done = (made.done || 0) + 1;
}

picker.addEventListener("change", () => take(picker.files[0]));
drop.addEventListener("click", (event) => {
    if (event.target !== picker) {
        picker.click();
    }
});
drop.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        picker.click();
    }
});
drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    take(event.dataTransfer.files[0]);
});
loadPcxTemplate().then(() => {
    status.textContent = "Ready: choose a drawing, or drop one here.";
    document.body.dataset.ready = "true";
});
