// The page in a real browser (Debian's chromium, headless, driven by
// puppeteer-core), served on 127.0.0.1 and opened from a file: a drawing
// picked through the file input and one dropped on the page, and the saved
// templates held to the native tool's bytes, for an ordinary drawing, the
// deepest fill, a PNG of more than 256 colours with pure black outlines and
// a refused drawing (its message shown).
//
//   node --test web/test/browser_test.mjs   with PCX_TEMPLATE_PAGE (the built
//   page), PCX_TEMPLATE_TOOL (the native tool), PCX_TEMPLATE_SOURCE (the
//   source tree), CHROMIUM (the browser, default chromium on PATH) and
//   PCX_TEMPLATE_ARTIFACTS (where the screenshot goes) in the environment.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, afterEach, before, test } from "node:test";
import { createRequire } from "node:module";
import puppeteer from "puppeteer-core";
import { chromiumArguments, chromiumPath } from "./chromium.mjs";

const { PCX_TEMPLATE_PAGE, PCX_TEMPLATE_TOOL, PCX_TEMPLATE_SOURCE, PCX_TEMPLATE_PICTURES } = process.env;
const artifacts = process.env.PCX_TEMPLATE_ARTIFACTS;
const scratch = mkdtempSync(join(process.env.TMPDIR || tmpdir(), "pcx-template-browser-"));
const page = readFileSync(PCX_TEMPLATE_PAGE);

let server;
let browser;

let served;

before(async () => {
    // The page and nothing else, on the loopback address only.
    server = createServer((request, response) => {
        const picture = /^\/pictures\/([a-z0-9-]+\.rgba)$/.exec(request.url);
        if (request.url === "/" || request.url === "/pcx-template.html") {
            response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
            response.end(page);
        } else if (picture && existsSync(join(PCX_TEMPLATE_PICTURES, picture[1]))) {
            response.writeHead(200, { "content-type": "application/octet-stream", "access-control-allow-origin": "*" });
            response.end(readFileSync(join(PCX_TEMPLATE_PICTURES, picture[1])));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    served = `http://127.0.0.1:${server.address().port}/pcx-template.html`;
    browser = await puppeteer.launch({
        executablePath: chromiumPath(),
        headless: true,
        userDataDir: join(scratch, "profile"),
        args: chromiumArguments(),
        timeout: 60000,
    });
});

// Each test's tabs are closed after it, however it ended, so that a failing
// one leaves no chooser or focus behind for the next.
const tabs = [];
afterEach(async () => {
    for (const tab of tabs.splice(0)) {
        await tab.close().catch(() => {});
    }
});

after(async () => {
    await browser?.close();
    server?.close();
    rmSync(scratch, { recursive: true, force: true });
});

// What the native tool writes for the drawing in `bytes`.
function nativeTemplate(bytes, name) {
    const directory = mkdtempSync(join(scratch, "native-"));
    writeFileSync(join(directory, "in.pcx"), bytes);
    let out = "";
    try {
        out = execFileSync(PCX_TEMPLATE_TOOL, ["in.pcx", "out.pcx"], { cwd: directory, encoding: "latin1", input: "" });
    } catch (error) {
        out = error.stdout;
    }
    const made = join(directory, "out.pcx");
    return { out, template: existsSync(made) ? new Uint8Array(readFileSync(made)) : null, name };
}

async function openPage(url) {
    const tab = await browser.newPage();
    tabs.push(tab);
    const downloads = mkdtempSync(join(scratch, "downloads-"));
    const session = await tab.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    const errors = [];
    tab.on("pageerror", (error) => errors.push(String(error)));
    await tab.goto(url, { waitUntil: "load" });
    await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    return { tab, downloads, errors };
}

async function whenTaken(tab, count) {
    await tab.waitForFunction((n) => (window.pcxTemplatePage.done || 0) >= n, { timeout: 60000 }, count);
}

async function saved(tab, downloads, button, name) {
    const path = join(downloads, name);
    rmSync(path, { force: true });
    await tab.click(button);
    for (let i = 0; i < 200 && !existsSync(path); ++i) {
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(existsSync(path), `${name} saved by ${button}; the folder holds ${readdirSync(downloads)}`);
    return new Uint8Array(readFileSync(path));
}

// How many pixels of a PCX file of the tool's kind hold each palette index.
function indexCounts(pcx) {
    const counts = new Array(256).fill(0);
    for (const index of decodedDrawing(pcx).pixels) {
        ++counts[index];
    }
    return counts;
}

// Drops a file of these bytes on the page, as a file manager would.
async function dropFile(tab, name, bytes, type) {
    await tab.evaluate(
        (fileName, base64, fileType) => {
            const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([data], fileName, { type: fileType }));
            const target = document.getElementById("drop");
            target.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        name, Buffer.from(bytes).toString("base64"), type);
}

// A PNG of more than 256 colours with pure black outlines, drawn by the
// browser itself: four outlines on white beside a small patch of a gradient.
async function manyColourPng(tab) {
    const png = await tab.evaluate(async () => {
        const canvas = document.createElement("canvas");
        canvas.width = 320;
        canvas.height = 200;
        const context = canvas.getContext("2d");
        context.fillStyle = "#ffffff";
        context.fillRect(0, 0, 320, 200);
        for (let x = 0; x < 40; ++x) {
            for (let y = 0; y < 40; ++y) {
                context.fillStyle = `rgb(${100 + (x * 3)}, ${60 + (y * 4)}, ${(x * y) % 256})`;
                context.fillRect(250 + x, 140 + y, 1, 1);
            }
        }
        context.strokeStyle = "#000000";
        context.lineWidth = 3;
        for (const [x, y, w, h] of [[20, 20, 80, 60], [140, 30, 60, 120], [230, 40, 70, 70], [40, 120, 70, 60]]) {
            context.strokeRect(x, y, w, h);
        }
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
        return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    return new Uint8Array(png);
}

for (const way of ["served on 127.0.0.1", "opened from a file"]) {
    test(`the page ${way}: picked, dropped, saved as the tool writes`, async () => {
        const url = way.startsWith("served") ? served : pathToFileURL(PCX_TEMPLATE_PAGE).href;
        const { tab, downloads, errors } = await openPage(url);
        let taken = 0;

        // An ordinary drawing, picked through the file input.
        const house = join(PCX_TEMPLATE_SOURCE, "examples/house.pcx");
        await (await tab.$("#picker")).uploadFile(house);
        await whenTaken(tab, ++taken);
        const expectedHouse = nativeTemplate(readFileSync(house));
        assert.deepEqual(await saved(tab, downloads, "#save-pcx", "house-tpl.pcx"), expectedHouse.template);
        // Made in a worker where the page is served, so that it stays
        // responsive; opened from a file, where the browser gives no worker
        // to a page without an origin, in the page itself.
        assert.equal(await tab.evaluate(() => window.pcxTemplatePage.madeIn), way.startsWith("served") ? "worker" : "page");
        assert.equal(await tab.$eval("#summary", (e) => e.textContent), expectedHouse.out.split("\n")[0]);
        const png = await saved(tab, downloads, "#save-png", "house-tpl.png");
        assert.deepEqual([...png.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);

        // The deepest fill, dropped.
        const serpentine = readFileSync(join(PCX_TEMPLATE_SOURCE, "fuzz/corpus/serpentine.pcx"));
        await dropFile(tab, "serpentine.pcx", serpentine, "image/x-pcx");
        await whenTaken(tab, ++taken);
        assert.deepEqual(await saved(tab, downloads, "#save-pcx", "serpentine-tpl.pcx"), nativeTemplate(serpentine).template);

        // A PNG of many colours with black outlines: turned into a PCX whose
        // template is the tool's, with the outlines as areas.
        await dropFile(tab, "outlines.png", await manyColourPng(tab), "image/png");
        await whenTaken(tab, ++taken);
        const drawing = await saved(tab, downloads, "#save-drawing", "outlines.pcx");
        // Index 255, which the tool always takes for background, holds none
        // of the drawing's colours.
        assert.equal(indexCounts(drawing)[255], 0);
        const expectedOutlines = nativeTemplate(drawing);
        assert.ok(expectedOutlines.template, expectedOutlines.out);
        assert.equal(expectedOutlines.out.split("\n")[0].split(" ")[0], "5", expectedOutlines.out);
        assert.deepEqual(await saved(tab, downloads, "#save-pcx", "outlines-tpl.pcx"), expectedOutlines.template);

        // A refused drawing: the tool's own message, and nothing to save.
        const planes = readFileSync(join(PCX_TEMPLATE_SOURCE, "fuzz/corpus/planes.pcx"));
        await dropFile(tab, "planes.pcx", planes, "image/x-pcx");
        await whenTaken(tab, ++taken);
        const refused = nativeTemplate(planes);
        assert.equal(refused.template, null);
        assert.equal(await tab.$eval("#message", (e) => e.textContent), refused.out);
        assert.equal(await tab.$eval("#save-pcx", (e) => e.disabled), true);

        if (way.startsWith("served") && artifacts) {
            await dropFile(tab, "house.pcx", readFileSync(house), "image/x-pcx");
            await whenTaken(tab, ++taken);
            mkdirSync(artifacts, { recursive: true });
            await tab.setViewport({ width: 1200, height: 900 });
            await tab.screenshot({ path: join(artifacts, "pcx-template-page.png"), fullPage: true });
        }
        assert.deepEqual(errors, []);
    });
}

// Drops one of the test pictures on the page as a PNG or a JPEG file, which
// the browser itself encodes from the picture's pixels.
async function dropPicture(tab, { name, width, height }, type) {
    await tab.evaluate(
        async (url, fileName, w, h, fileType) => {
            const rgba = new Uint8ClampedArray(await (await fetch(url)).arrayBuffer());
            const canvas = new OffscreenCanvas(w, h);
            canvas.getContext("2d").putImageData(new ImageData(rgba, w, h), 0, 0);
            const blob = await canvas.convertToBlob({ type: fileType, quality: 0.9 });
            const transfer = new DataTransfer();
            transfer.items.add(new File([blob], fileName, { type: fileType }));
            const target = document.getElementById("drop");
            target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        `${new URL(served).origin}/pictures/${name}.rgba`, `${name}.${type === "image/jpeg" ? "jpg" : "png"}`,
        width, height, type);
}

const pictures = JSON.parse(readFileSync(join(PCX_TEMPLATE_PICTURES, "pictures.json"), "utf8"));
// Scans and photos come as JPEGs, as cameras and scanners write them.
const typeOf = (name) => (name.startsWith("scan") || name.startsWith("phone") ? "image/jpeg" : "image/png");

for (const way of ["served on 127.0.0.1", "opened from a file"]) {
    test(`the page ${way}: the pictures people have give the areas a person sees`, async () => {
        const url = way.startsWith("served") ? served : pathToFileURL(PCX_TEMPLATE_PAGE).href;
        const tab = await browser.newPage();
        tabs.push(tab);
        // The test's own fetch of the pixels, past the page's policy.
        await tab.setBypassCSP(true);
        const errors = [];
        tab.on("pageerror", (error) => errors.push(String(error)));
        await tab.goto(url, { waitUntil: "load" });
        await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
        let taken = 0;
        for (const picture of pictures) {
            await dropPicture(tab, picture, typeOf(picture.name));
            await whenTaken(tab, ++taken);
            const summary = await tab.$eval("#summary", (e) => e.textContent);
            assert.match(summary, new RegExp(`^${picture.areas} areas found`), `${picture.name}: ${summary}`);
            assert.equal(await tab.evaluate(() => window.pcxTemplatePage.madeIn), way.startsWith("served") ? "worker" : "page");
            const notes = await tab.$eval("#notes", (e) => e.textContent);
            if (picture.width > 1280 || picture.height > 800) {
                const percent = Math.round((100 * Math.min(1280 / picture.width, 800 / picture.height)));
                assert.ok(notes.includes(`Scaled to ${percent} % to fit 1280 x 800.`), `${picture.name}: ${notes}`);
            }
            if (picture.name === "phone-photo") {
                assert.ok(notes.includes("Taken as line art"), notes);
            }
        }
        // Taken again in another mode: the photo with fewer colours is one
        // area over most of it, which the page calls a likely photo.
        await tab.select("#mode", "fewer-colours");
        await whenTaken(tab, ++taken);
        assert.match(await tab.$eval("#notes", (e) => e.textContent), /Taken with fewer colours/);
        await dropPicture(tab, pictures.find((p) => p.name === "phone-photo"), "image/jpeg");
        await whenTaken(tab, ++taken);
        assert.match(await tab.$eval("#summary", (e) => e.textContent), /^1 areas found/);
        assert.match(await tab.$eval("#notes", (e) => e.textContent), /looks like a photo\. Try taking it as line art\./);
        await tab.select("#mode", "as-they-are");
        await whenTaken(tab, ++taken);
        assert.match(await tab.$eval("#status", (e) => e.textContent), /^No drawing made of phone-photo\.jpg\.$/);
        assert.equal(await tab.$eval("#message", (e) => e.textContent),
                     "The picture has more than 255 colours; take it with fewer colours, or as line art.\n");
        assert.equal(await tab.$eval("#save-drawing", (e) => e.disabled), true);
        assert.deepEqual(errors, []);
    });
}

test("the page works with a keyboard alone", async () => {
    const { tab, errors } = await openPage(served);
    await tab.bringToFront();
    // The file input, inside the zone that takes drops, is the first stop
    // and the only one for choosing, and Enter or Space there opens the
    // file chooser.
    await tab.keyboard.press("Tab");
    assert.equal(await tab.evaluate(() => document.activeElement.id), "picker");
    // The chooser is caught only once its interception is on: a round trip
    // to the page after asking for it makes sure, before the key goes.  Both
    // keys open it.
    let chooser = null;
    for (const key of ["Space", "Enter"]) {
        const waiting = tab.waitForFileChooser({ timeout: 10000 });
        await tab.evaluate(() => document.activeElement.id);
        await tab.keyboard.press(key);
        chooser = await waiting;
        if (key === "Space") {
            await chooser.cancel();
        }
    }
    await chooser.accept([join(PCX_TEMPLATE_SOURCE, "examples/nested.pcx")]);
    await whenTaken(tab, 1);
    assert.match(await tab.$eval("#status", (e) => e.textContent), /Template of nested\.pcx made/);
    assert.deepEqual(errors, []);
});

// The palette indices (width x height) and the 256 colours of a PCX file of
// the kind the page saves.
function decodedDrawing(pcx) {
    const view = new DataView(pcx.buffer, pcx.byteOffset, pcx.byteLength);
    const width = view.getUint16(8, true) - view.getUint16(4, true) + 1;
    const height = view.getUint16(10, true) - view.getUint16(6, true) + 1;
    const stored = view.getUint16(66, true);
    const pixels = new Uint8Array(width * height);
    let x = 0;
    let y = 0;
    for (let at = 128; at < pcx.length - 769 && y < height; ) {
        let run = 1;
        let value = pcx[at++];
        if (value >= 192) {
            run = value - 192;
            value = pcx[at++];
        }
        for (; run > 0; --run) {
            if (x < width) {
                pixels[(y * width) + x] = value;
            }
            if (++x === stored) {
                x = 0;
                ++y;
            }
        }
    }
    assert.equal(pcx[pcx.length - 769], 12, "the palette trailer's marker");
    const palette = pcx.subarray(pcx.length - 768);
    const colourOf = (index) => [palette[3 * index], palette[(3 * index) + 1], palette[(3 * index) + 2]];
    return { width, height, pixels, colourOf };
}

// A PNG drawn pixel by pixel in the browser: `colourAt(x, y)` gives
// [r, g, b, a] for each pixel.
async function pixelPng(tab, width, height, colourAt) {
    const rgba = [];
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            rgba.push(...colourAt(x, y));
        }
    }
    const png = await tab.evaluate(
        async (w, h, values) => {
            const canvas = document.createElement("canvas");
            canvas.width = w;
            canvas.height = h;
            canvas.getContext("2d").putImageData(new ImageData(Uint8ClampedArray.from(values), w, h), 0, 0);
            const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
            return Array.from(new Uint8Array(await blob.arrayBuffer()));
        },
        width, height, rgba);
    return new Uint8Array(png);
}

test("the page turns pictures into drawings exactly", async () => {
    const { tab, downloads, errors } = await openPage(served);
    let taken = 0;
    const convert = async (name, png) => {
        await dropFile(tab, `${name}.png`, png, "image/png");
        await whenTaken(tab, ++taken);
        return decodedDrawing(await saved(tab, downloads, "#save-drawing", `${name}.pcx`));
    };

    // Black outlines on transparency, whose hidden colour is black: laid on
    // white, the outlines stay two areas.
    const inOutline = (x, y, [left, top, right, bottom]) =>
        x >= left && x <= right && y >= top && y <= bottom &&
        (x < left + 3 || x > right - 3 || y < top + 3 || y > bottom - 3);
    const boxes = [[10, 10, 40, 40], [60, 15, 110, 50]];
    const outlines = await convert("outlines", await pixelPng(tab, 120, 60, (x, y) =>
        boxes.some((box) => inOutline(x, y, box)) ? [0, 0, 0, 255] : [0, 0, 0, 0]));
    assert.deepEqual(outlines.colourOf(outlines.pixels[0]), [255, 255, 255], "transparency laid on white");
    assert.deepEqual(outlines.colourOf(outlines.pixels[(12 * 120) + 12]), [0, 0, 0]);
    assert.equal(await tab.$eval("#summary", (e) => e.textContent.split(" ")[0]), "2");

    // One pure colour for each channel, on white, keep their channels; the
    // palette's unused entries are white, as the page's drawings have them.
    const pure = [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]];
    const channels = await convert("channels", await pixelPng(tab, 90, 30, (x, y) =>
        y > 5 && y < 25 && x % 30 > 5 && x % 30 < 25 ? pure[Math.floor(x / 30)] : [255, 255, 255, 255]));
    for (let k = 0; k < 3; ++k) {
        assert.deepEqual(channels.colourOf(channels.pixels[(15 * 90) + (30 * k) + 15]), pure[k].slice(0, 3));
    }
    const used = new Set(channels.pixels);
    assert.equal(used.size, 4);
    for (let index = 0; index < 256; ++index) {
        if (!used.has(index)) {
            assert.deepEqual(channels.colourOf(index), [255, 255, 255], `unused entry ${index}`);
        }
    }

    // Exactly 255 colours are kept exactly; 256 and 257 are cut to 255, so
    // that index 255, which the tool takes for background, holds nothing.
    for (const count of [255, 256, 257]) {
        const colour = (k) => [k % 256, 255 - (k % 256), Math.floor(k / 256) * 200, 255];
        const drawing = await convert(`colours-${count}`, await pixelPng(tab, 64, 64, (x, y) => colour(((y * 64) + x) % count)));
        const indices = new Set(drawing.pixels);
        assert.ok(!indices.has(255), `${count} colours: index 255 holds none of them`);
        assert.equal(indices.size, 255, `${count} colours: 255 indices used`);
        if (count === 255) {
            for (let k = 0; k < 64 * 64; ++k) {
                assert.deepEqual(drawing.colourOf(drawing.pixels[k]), colour(k % count).slice(0, 3), `pixel ${k}`);
            }
        }
    }
    assert.deepEqual(errors, []);
});

// ---- The page for people ----

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Where each area's number stands, which area the template has there, and
// the list's rows.
async function numbersShown(tab) {
    return tab.evaluate(() => {
        const template = window.pcxTemplatePage.shownTemplate;
        const texts = [...document.querySelectorAll("#numbers text")];
        return {
            numbers: texts.map((text) => text.textContent),
            // The area at the number's pixel, where its neighbours within 2
            // pixels are all of it too (a point well inside, not on an edge),
            // else -1.
            under: texts.map((text) => {
                const x = Math.floor(Number(text.getAttribute("x")));
                const y = Math.floor(Number(text.getAttribute("y")));
                const at = (px, py) => template.pixels[(py * template.width) + px];
                for (let d = -2; d <= 2; ++d) {
                    if (at(x + d, y) !== at(x, y) || at(x, y + d) !== at(x, y)) {
                        return -1;
                    }
                }
                return at(x, y);
            }),
            rows: [...document.querySelectorAll("#areas tbody tr")].map((row) => row.cells[0].textContent),
            hidden: document.getElementById("numbers").classList.contains("hidden"),
        };
    });
}

test("every area's number in view, named under the pointer, listed, and printed on one sheet", async () => {
    const { tab, errors } = await openPage(served);
    const house = join(PCX_TEMPLATE_SOURCE, "examples/house.pcx");
    await (await tab.$("#picker")).uploadFile(house);
    await whenTaken(tab, 1);
    const shown = await numbersShown(tab);
    assert.deepEqual(shown.numbers, ["1", "2", "3", "4", "5"]);
    assert.deepEqual(shown.under, [1, 2, 3, 4, 5], "each number stands well inside its area");
    assert.deepEqual(shown.rows, ["1", "2", "3", "4", "5"]);
    // The pointer over area 3's number names it.
    await tab.$eval("#template", (e) => e.scrollIntoView({ block: "center" }));
    const point = await tab.evaluate(() => {
        const text = document.querySelectorAll("#numbers text")[2];
        const template = window.pcxTemplatePage.shownTemplate;
        const box = document.getElementById("template").getBoundingClientRect();
        return { x: box.left + ((Number(text.getAttribute("x")) / template.width) * box.width),
                 y: box.top + ((Number(text.getAttribute("y")) / template.height) * box.height) };
    });
    await tab.mouse.move(point.x, point.y);
    assert.equal(await tab.$eval("#area-under", (e) => e.textContent), "Area 3");
    // Switched off and on.
    await tab.click("#show-numbers");
    assert.equal((await numbersShown(tab)).hidden, true, "the numbers switched off");
    await tab.click("#show-numbers");
    assert.equal((await numbersShown(tab)).hidden, false, "the numbers switched on");

    // Printed: the drawing's name, the template on white with its numbers,
    // none of the page's controls, on one sheet of A4 or of Letter.
    await tab.emulateMediaType("print");
    const printed = await tab.evaluate(() => {
        const visible = (id) => document.getElementById(id).getClientRects().length > 0;
        return {
            title: document.getElementById("print-title").textContent,
            controls: ["drop", "mode", "save-pcx", "print", "picker", "template", "drawing"].filter(visible),
            sheet: visible("template-print") && visible("numbers"),
            text: document.body.innerText,
        };
    });
    assert.equal(printed.title, "house.pcx: 5 areas");
    assert.deepEqual(printed.controls, []);
    assert.equal(printed.sheet, true, "the template on white, with its numbers");
    for (const words of ["Save template", "Choose a picture", "Take a picture", "Print the template"]) {
        assert.ok(!printed.text.includes(words), `printed: ${words}`);
    }
    for (const format of ["A4", "Letter"]) {
        const pdf = Buffer.from(await tab.pdf({ format })).toString("latin1");
        assert.equal((pdf.match(/\/Type\s*\/Page(?!s)/g) || []).length, 1, `one sheet of ${format}`);
    }
    if (artifacts) {
        mkdirSync(artifacts, { recursive: true });
        await tab.setViewport({ width: 794, height: 1123 });
        await tab.screenshot({ path: join(artifacts, "pcx-template-printed.png") });
    }
    await tab.emulateMediaType(null);
    assert.deepEqual(errors, []);
});

test("on a phone and a portrait tablet, touch: the pictures in view after a pick, no words of keys or drops", async () => {
    for (const device of [{ width: 390, height: 844, name: "phone" }, { width: 820, height: 1180, name: "tablet" }]) {
        const tab = await browser.newPage();
        tabs.push(tab);
        await tab.setViewport({ width: device.width, height: device.height, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
        // Touch emulation makes the screen's pointer coarse and without hover.
        await tab.goto(served, { waitUntil: "load" });
        await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
        const words = await tab.$eval("#drop", (e) => e.innerText);
        assert.ok(!/drop|Enter|Space/.test(words), `${device.name}: ${words}`);
        // The largest drawing on a tablet, the house on a phone.
        const picture = device.name === "phone" ? join(PCX_TEMPLATE_SOURCE, "examples/house.pcx")
                                                : join(PCX_TEMPLATE_SOURCE, "fuzz/corpus/areas-64.pcx");
        await (await tab.$("#picker")).uploadFile(picture);
        await whenTaken(tab, 1);
        await new Promise((resolve) => setTimeout(resolve, 300));
        const boxes = await tab.evaluate(() => ["drawing", "template"].map((id) => {
            const box = document.getElementById(id).getBoundingClientRect();
            return { top: box.top, bottom: box.bottom, left: box.left, right: box.right };
        }));
        const inView = (box) => box.top >= 0 && box.bottom <= device.height + 1 && box.left >= 0 && box.right <= device.width + 1;
        if (device.name === "phone") {
            // The pictures come first after a pick: the drawing at the top.
            assert.ok(boxes[0].top >= 0 && boxes[0].top < device.height / 2, `phone: ${JSON.stringify(boxes)}`);
            assert.ok(boxes.every((box) => box.right <= device.width + 1), `phone: both fit the width ${JSON.stringify(boxes)}`);
            assert.ok(boxes[1].top < device.height, `phone: the template begins in view ${JSON.stringify(boxes)}`);
            if (artifacts) {
                mkdirSync(artifacts, { recursive: true });
                await tab.screenshot({ path: join(artifacts, "pcx-template-phone.png") });
            }
        } else {
            assert.ok(boxes.every(inView), `tablet: both in view ${JSON.stringify(boxes)}`);
        }
    }
});

test("axe-core finds nothing, in the light and the dark scheme, before and after a template", async () => {
    const { tab, errors } = await openPage(served);
    await tab.setBypassCSP(true);
    await tab.reload({ waitUntil: "load" });
    await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    await tab.addScriptTag({ content: axeSource });
    let taken = 0;
    for (const scheme of ["light", "dark"]) {
        await tab.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
        for (const drawing of [null, "examples/house.pcx", "fuzz/corpus/planes.pcx"]) {
            if (drawing) {
                await dropFile(tab, basename(drawing), readFileSync(join(PCX_TEMPLATE_SOURCE, drawing)), "image/x-pcx");
                await whenTaken(tab, ++taken);
            }
            const violations = await tab.evaluate(async () => (await window.axe.run(document)).violations
                .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
            assert.deepEqual(violations, [], `${scheme}, ${drawing}`);
        }
    }
    assert.deepEqual(errors, []);
});

test("every way in: the same file again, a drop anywhere, a PCX that ends early", async () => {
    const { tab, errors } = await openPage(served);
    const house = join(PCX_TEMPLATE_SOURCE, "examples/house.pcx");
    let taken = 0;
    for (let i = 0; i < 2; ++i) {
        await (await tab.$("#picker")).uploadFile(house);
        await whenTaken(tab, ++taken);
    }
    // Dropped outside the zone, on the page's footer: taken, the page stays.
    await tab.evaluate((base64) => {
        const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([data], "nested.pcx", { type: "image/x-pcx" }));
        const footer = document.querySelector("footer");
        footer.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        footer.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, readFileSync(join(PCX_TEMPLATE_SOURCE, "examples/nested.pcx")).toString("base64"));
    await whenTaken(tab, ++taken);
    assert.match(await tab.$eval("#status", (e) => e.textContent), /Template of nested\.pcx made/);
    assert.ok(tab.url().startsWith(served));
    // The house without its palette's 769 bytes: the tool reads its last
    // rows' place as the palette; the page says what is missing.
    const whole = readFileSync(house);
    await dropFile(tab, "cut.pcx", whole.subarray(0, whole.length - 769), "image/x-pcx");
    await whenTaken(tab, ++taken);
    const notes = await tab.$eval("#notes", (e) => e.textContent);
    assert.match(notes, /ends early/);
    assert.match(notes, /no 256-colour palette/);
    assert.deepEqual(errors, []);
});

// (.ci/run holds its bytes to the build's, with the emscripten it was built with.)
test("the page committed in docs/ opens from a file and makes the tool's templates", async () => {
    const committed = join(PCX_TEMPLATE_SOURCE, "docs/pcx-template.html");
    const { tab, downloads, errors } = await openPage(pathToFileURL(committed).href);
    const house = join(PCX_TEMPLATE_SOURCE, "examples/house.pcx");
    await (await tab.$("#picker")).uploadFile(house);
    await whenTaken(tab, 1);
    assert.deepEqual(await saved(tab, downloads, "#save-pcx", "house-tpl.pcx"), nativeTemplate(readFileSync(house)).template);
    assert.deepEqual(errors, []);
});
