// The page's own code, after the module's (loadPcxTemplate, makeTemplate,
// makeTemplateFromPixels and PCX_TEMPLATE_MODULE_SOURCE are in scope): a
// drawing picked or dropped is taken as a 256-colour PCX, or decoded and
// turned into one by the library, its template made, all in a worker where
// the browser gives one, and both shown and offered to save.  The modules it
// imports are put before it, in one script, by web/assemble.mjs.

import { areasOf, colourOf } from "./areas.mjs";
import { FIT, notesFor } from "./notes.mjs";
import { decodePcx, isPcx } from "./pcx_file.mjs";

const element = (id) => document.getElementById(id);
const picker = element("picker");
const drop = element("drop");
const status = element("status");
const summaryLine = element("summary");
const messageBox = element("message");
const drawingCanvas = element("drawing");
const templateCanvas = element("template");
const notesBox = element("notes");
const modeChoice = element("mode");
const picturesBox = element("pictures");
const printCanvas = element("template-print");
const numbersLayer = element("numbers");
const showNumbers = element("show-numbers");
const areaUnder = element("area-under");
const areasTable = element("areas").tBodies[0];
const printTitle = element("print-title");
const printButton = element("print");
const saveButtons = { pcx: element("save-pcx"), png: element("save-png"), drawing: element("save-drawing"), print: printButton };

// What was made last, for the save buttons (and for tests, which read it);
// and the picture it was made of, to take again in another mode.
const made = { name: "", drawing: null, template: null };
let lastPicture = null;
window.pcxTemplatePage = made;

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
    // Each palette entry as one 32-bit RGBA word, in the machine's order.
    const words = new Uint32Array(image.data.buffer);
    const colours = new Uint32Array(256);
    const entry = new Uint8Array(colours.buffer);
    for (let i = 0; i < 256; ++i) {
        entry.set([decoded.palette[3 * i], decoded.palette[(3 * i) + 1], decoded.palette[(3 * i) + 2], 255], 4 * i);
    }
    for (let i = 0; i < decoded.pixels.length; ++i) {
        words[i] = colours[decoded.pixels[i]];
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

// ---- Making the drawing and its template ----

// The worker decodes the picture (createImageBitmap), reads its pixels from
// an OffscreenCanvas and has the library make the drawing and the template:
// nothing of it runs on the page's own thread, which keeps painting.
const WORKER_CODE = `
async function pixelsOf(bytes, type) {
    const bitmap = await createImageBitmap(new Blob([bytes], type ? { type } : {}));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return context.getImageData(0, 0, canvas.width, canvas.height);
}
self.onmessage = async (event) => {
    const { id, bytes, type, mode, pcx } = event.data;
    try {
        let result;
        if (pcx) {
            result = await makeTemplate(bytes);
        } else {
            const pixels = await pixelsOf(bytes, type);
            result = await makeTemplateFromPixels(pixels, { mode });
            result.original = { width: pixels.width, height: pixels.height };
        }
        const moved = [result.template, result.drawing].filter(Boolean).map((b) => b.buffer);
        self.postMessage({ id, result }, moved);
    } catch (error) {
        self.postMessage({ id, error: String(error && error.message ? error.message : error) });
    }
};`;

let worker = null;
let workerFailed = false;
let requests = 0;
const waiting = new Map();

function startWorker() {
    const url = URL.createObjectURL(new Blob([`${PCX_TEMPLATE_MODULE_SOURCE}\n${WORKER_CODE}`], { type: "text/javascript" }));
    const started = new Worker(url, { type: "module" });
    started.onmessage = (event) => {
        made.madeIn = "worker";
        const pending = waiting.get(event.data.id);
        waiting.delete(event.data.id);
        if (event.data.error !== undefined) {
            pending?.reject(new Error(event.data.error));
        } else {
            pending?.resolve(event.data.result);
        }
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

// A turn of the event loop, so that the page paints between steps.
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

// Where no worker can be had (a page opened from a file has no origin to
// give one), the same on the page's thread, in steps: the browser decodes
// the picture and scales a large one down to twice the size it will have
// (off the page's thread), and the library does the rest on at most 4
// megapixels.
async function makeHere(request) {
    made.madeIn = "page";
    if (request.pcx) {
        return makeTemplate(request.bytes);
    }
    let bitmap = await createImageBitmap(new Blob([request.bytes], request.type ? { type: request.type } : {}));
    const original = { width: bitmap.width, height: bitmap.height };
    const scale = Math.min(1, (2 * FIT.width) / bitmap.width, (2 * FIT.height) / bitmap.height);
    if (scale < 1) {
        const resized = await createImageBitmap(bitmap, {
            resizeWidth: Math.max(1, Math.round(bitmap.width * scale)),
            resizeHeight: Math.max(1, Math.round(bitmap.height * scale)),
            resizeQuality: "high",
        });
        bitmap.close();
        bitmap = resized;
    }
    await nextTurn();
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    await nextTurn();
    const result = await makeTemplateFromPixels(pixels, { mode: request.mode });
    result.original = original;
    return result;
}

function make(request) {
    if (workerFailed) {
        return makeHere(request);
    }
    try {
        worker ??= startWorker();
    } catch {
        workerFailed = true;
        return makeHere(request);
    }
    return new Promise((resolve, reject) => {
        const id = ++requests;
        waiting.set(id, { resolve, reject, fallBack: () => makeHere(request).then(resolve, reject) });
        worker.postMessage({ id, ...request, bytes: request.bytes.slice() });
    });
}

// ---- The areas: their numbers in view, their list, and the printed sheet ----

const SVG = "http://www.w3.org/2000/svg";

// The numbers as text over the template, the list of areas, and the sheet
// printed: the template on white.
function showAreas(template) {
    numbersLayer.replaceChildren();
    areasTable.replaceChildren();
    made.areas = template ? areasOf(template) : [];
    if (!template) {
        numbersLayer.setAttribute("viewBox", "0 0 1 1");
        show(printCanvas, null);
        return;
    }
    numbersLayer.setAttribute("viewBox", `0 0 ${template.width} ${template.height}`);
    const size = Math.max(10, Math.round(Math.min(template.width, template.height) / 28));
    for (const area of made.areas) {
        const text = document.createElementNS(SVG, "text");
        text.setAttribute("x", String((area.at % template.width) + 0.5));
        text.setAttribute("y", String(Math.floor(area.at / template.width) + 0.5));
        text.setAttribute("font-size", String(size));
        text.setAttribute("stroke-width", String(Math.max(1, size / 6)));
        text.textContent = String(area.number);
        numbersLayer.append(text);
        const row = areasTable.insertRow();
        row.insertCell().textContent = String(area.number);
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = colourOf(template, area.number);
        swatch.title = colourOf(template, area.number);
        row.insertCell().append(swatch);
        row.insertCell().textContent = area.pixels.toLocaleString("en");
    }
    printCanvas.parentElement.style.setProperty("--aspect", String(template.width / template.height));
    const onWhite = { ...template, palette: Uint8Array.from(template.palette) };
    onWhite.palette.set([255, 255, 255], 0);
    show(printCanvas, onWhite);
}

showNumbers.addEventListener("change", () => numbersLayer.classList.toggle("hidden", !showNumbers.checked));
printButton.addEventListener("click", () => window.print());

// A tap or the pointer on the template names the area under it.
element("template").addEventListener("pointermove", (event) => {
    const template = made.shownTemplate;
    if (!template) {
        return;
    }
    const box = event.currentTarget.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) / box.width) * template.width);
    const y = Math.floor(((event.clientY - box.top) / box.height) * template.height);
    if (x < 0 || y < 0 || x >= template.width || y >= template.height) {
        return;
    }
    const number = template.pixels[(y * template.width) + x];
    areaUnder.textContent = number === 0 ? "Background" : `Area ${number}`;
});
element("template").addEventListener("pointerleave", () => {
    areaUnder.textContent = "";
});

async function take(file) {
    if (!file) {
        return;
    }
    for (const button of Object.values(saveButtons)) {
        button.disabled = true;
    }
    summaryLine.textContent = "";
    messageBox.textContent = "";
    notesBox.textContent = "";
    status.textContent = `Reading ${file.name}…`;
    made.name = file.name.replace(/\.[^.]*$/, "") || "drawing";
    try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const pcx = isPcx(bytes);
        lastPicture = pcx ? null : file;
        status.textContent = `Making the template of ${file.name}…`;
        const result = await make({ bytes, type: file.type, pcx, mode: modeChoice.value });
        made.drawing = pcx ? bytes : result.drawing;
        made.template = result.template;
        made.conversion = result.conversion ?? null;
        summaryLine.textContent = result.summaryLine;
        messageBox.textContent = result.drawingMessage || result.message;
        const shownTemplate = result.template ? decodePcx(result.template) : null;
        const shownDrawing = made.drawing ? decodePcx(made.drawing) : null;
        made.shownTemplate = shownTemplate;
        show(drawingCanvas, shownDrawing);
        show(templateCanvas, shownTemplate);
        showAreas(shownTemplate);
        printTitle.textContent = `${file.name}: ${shownTemplate ? made.areas.length : 0} areas`;
        notesBox.textContent = notesFor(result, shownTemplate, shownDrawing, made.areas);
        // On a narrow screen the pictures are below the controls: bring them
        // into view.
        if (window.matchMedia("(max-width: 40rem)").matches) {
            picturesBox.scrollIntoView({ block: "start" });
        }
        saveButtons.drawing.disabled = made.drawing === null;
        if (result.template) {
            saveButtons.pcx.disabled = false;
            saveButtons.png.disabled = false;
            saveButtons.print.disabled = false;
            status.textContent = `Template of ${file.name} made: ${result.summary.areas} areas.`;
        } else if (made.drawing === null) {
            status.textContent = `No drawing made of ${file.name}.`;
        } else {
            status.textContent = `No template for ${file.name} (status ${result.exitStatus}).`;
        }
    } catch (error) {
        status.textContent = `${file.name} could not be read as a picture.`;
        messageBox.textContent = String(error && error.message ? error.message : error);
        show(drawingCanvas, null);
        show(templateCanvas, null);
        showAreas(null);
        made.shownTemplate = null;
    }
    made.done = (made.done || 0) + 1;
}

modeChoice.addEventListener("change", () => take(lastPicture));
// The same file picked again is taken again: the input forgets it once read.
picker.addEventListener("change", () => {
    const file = picker.files[0];
    picker.value = "";
    take(file);
});
// A file dropped anywhere on the page is taken, never opened by the browser
// in the page's place.
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
});
document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) {
        drop.classList.remove("over");
    }
});
document.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    take(event.dataTransfer.files[0]);
});
loadPcxTemplate().then(() => {
    status.textContent = "Ready: choose a picture.";
    document.body.dataset.ready = "true";
});
