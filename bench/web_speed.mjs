// One call of the WebAssembly module in headless chromium against one call
// of the native library, per picture: the median of many calls each (in the
// page, of samples of 20 calls, its clock being coarse), in microseconds,
// and their ratio.
//
//   node bench/web_speed.mjs MODULE LIBRARY_SPEED PICTURE...
//   (MODULE: build-web/web/package/pcx-template.mjs; LIBRARY_SPEED: the
//   native build's bench/library_speed; puppeteer-core from web/test)
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { basename } from "node:path";
import { createRequire } from "node:module";

const [modulePath, librarySpeed, ...pictures] = process.argv.slice(2);

const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const puppeteer = (await import(require.resolve("puppeteer-core"))).default;
const { chromiumArguments, chromiumPath } = await import(new URL("../web/test/chromium.mjs", import.meta.url));

const native = new Map(
    execFileSync(librarySpeed, pictures, { encoding: "utf8" }).trim().split("\n").map((line) => {
        const [name, microseconds] = line.split(" ");
        return [name, Number(microseconds)];
    }));

const moduleText = readFileSync(modulePath);
const server = createServer((request, response) => {
    if (request.url === "/pcx-template.mjs") {
        response.writeHead(200, { "content-type": "text/javascript" });
        response.end(moduleText);
    } else {
        response.writeHead(200, { "content-type": "text/html" });
        response.end("<!DOCTYPE html><title>speed</title>");
    }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArguments() });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
console.log(`${"picture".padEnd(28)} ${"native µs".padStart(10)} ${"chromium µs".padStart(12)} ${"ratio".padStart(7)}`);
for (const picture of pictures) {
    const base64 = readFileSync(picture).toString("base64");
    const microseconds = await page.evaluate(async (url, data) => {
        // One module for every picture, as a page has it: each new one is
        // compiled anew and runs its first calls on the browser's baseline
        // code until its optimised code is ready.
        if (!window.pcxTemplateMaker) {
            const { default: load } = await import(url);
            window.pcxTemplateMaker = await load();
        }
        const maker = window.pcxTemplateMaker;
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        // Warmed up, then a pause for the optimising compiler, which works
        // beside the page's thread.
        for (let k = 0; k < 100; ++k) {
            maker.makeTemplate(bytes);
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
        // The page's clock is coarse (0.1 ms): each sample times 20 calls.
        const samples = [];
        for (let i = -2; i < 15; ++i) {
            const start = performance.now();
            for (let k = 0; k < 20; ++k) {
                maker.makeTemplate(bytes);
            }
            if (i >= 0) {
                samples.push(((performance.now() - start) * 1000) / 20);
            }
        }
        samples.sort((a, b) => a - b);
        return samples[7];
    }, `http://127.0.0.1:${server.address().port}/pcx-template.mjs`, base64);
    const name = basename(picture);
    const mine = native.get(name);
    console.log(`${name.padEnd(28)} ${mine.toFixed(0).padStart(10)} ${microseconds.toFixed(0).padStart(12)} ${(microseconds / mine).toFixed(2).padStart(7)}`);
}
await browser.close();
server.close();
