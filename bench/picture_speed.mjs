// Pictures made into drawings and templates by the WebAssembly module, in
// node (makeTemplateFromPixels, the median of 7 calls, ms) and in the page in
// headless chromium: from a JPEG or PNG dropped to the template shown (the
// median of 5, ms), with the longest task the page's own thread ran meanwhile
// (the browser reports tasks of 50 ms and more; "-" for none).
//
//   taskset -c 0 node bench/picture_speed.mjs PAGE MODULE PICTURES
//   (PAGE: the built pcx-template.html; MODULE: its pcx-template.mjs;
//   PICTURES: what build/tests/make_test_pictures DIR wrote; puppeteer-core
//   from web/test.  taskset keeps node and chromium on one core.)
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";

const [pagePath, modulePath, picturesDir] = process.argv.slice(2);
const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const puppeteer = (await import(require.resolve("puppeteer-core"))).default;
const { chromiumArguments, chromiumPath } = await import(new URL("../web/test/chromium.mjs", import.meta.url));
const { default: loadPcxTemplate } = await import(modulePath);
const pictures = JSON.parse(readFileSync(join(picturesDir, "pictures.json"), "utf8"));
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const maker = await loadPcxTemplate();
const inNode = new Map();
for (const { name, width, height } of pictures) {
    const data = new Uint8ClampedArray(readFileSync(join(picturesDir, `${name}.rgba`)));
    const times = [];
    for (let i = 0; i < 7; ++i) {
        const start = performance.now();
        maker.makeTemplateFromPixels({ data, width, height });
        times.push(performance.now() - start);
    }
    inNode.set(name, median(times));
}

const page = readFileSync(pagePath);
const server = createServer((request, response) => {
    const picture = /^\/pictures\/([a-z0-9-]+\.rgba)$/.exec(request.url);
    if (picture) {
        response.writeHead(200, { "content-type": "application/octet-stream" });
        response.end(readFileSync(join(picturesDir, picture[1])));
    } else {
        response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
        response.end(page);
    }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArguments() });
const tab = await browser.newPage();
await tab.setBypassCSP(true);
await tab.goto(`${origin}/`);
await tab.waitForSelector("body[data-ready=true]", { timeout: 30000 });
await tab.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
            window.longestTask = Math.max(window.longestTask, entry.duration);
        }
    }).observe({ type: "longtask", buffered: false });
});

console.log(`${"picture".padEnd(22)} ${"size".padStart(11)} ${"node ms".padStart(8)} ${"page ms".padStart(8)} ${"longest task".padStart(13)}`);
for (const { name, width, height } of pictures) {
    const type = name.startsWith("scan") || name.startsWith("phone") ? "image/jpeg" : "image/png";
    // The file is made once; each round drops it anew and waits for the page.
    await tab.evaluate(async (url, w, h, fileType) => {
        const rgba = new Uint8ClampedArray(await (await fetch(url)).arrayBuffer());
        const canvas = new OffscreenCanvas(w, h);
        canvas.getContext("2d").putImageData(new ImageData(rgba, w, h), 0, 0);
        window.benchFile = new File([await canvas.convertToBlob({ type: fileType, quality: 0.9 })], "picture", { type: fileType });
    }, `${origin}/pictures/${name}.rgba`, width, height, type);
    const times = [];
    let longest = 0;
    for (let i = 0; i < 5; ++i) {
        const [elapsed, task] = await tab.evaluate(async () => {
            window.longestTask = 0;
            const before = window.pcxTemplatePage.done || 0;
            const transfer = new DataTransfer();
            transfer.items.add(window.benchFile);
            const start = performance.now();
            document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            while ((window.pcxTemplatePage.done || 0) === before) {
                await new Promise((resolve) => setTimeout(resolve, 5));
            }
            const elapsed = performance.now() - start;
            await new Promise((resolve) => setTimeout(resolve, 100));  // the observer's last entries
            return [elapsed, window.longestTask];
        });
        times.push(elapsed);
        longest = Math.max(longest, task);
    }
    console.log(`${name.padEnd(22)} ${`${width}x${height}`.padStart(11)} ${inNode.get(name).toFixed(0).padStart(8)} ` +
                `${median(times).toFixed(0).padStart(8)} ${(longest ? longest.toFixed(0) : "-").padStart(13)}`);
}
await browser.close();
server.close();
