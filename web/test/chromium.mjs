// How the tests and the benchmarks start Debian's chromium: its full path
// (as puppeteer wants it), and the flags that keep it from the network and
// from asking anything; as root it cannot start without --no-sandbox.
import { existsSync } from "node:fs";

export function chromiumPath() {
    if (process.env.CHROMIUM) {
        return process.env.CHROMIUM;
    }
    for (const directory of (process.env.PATH || "").split(":")) {
        if (directory && existsSync(`${directory}/chromium`)) {
            return `${directory}/chromium`;
        }
    }
    return "chromium";
}

export function chromiumArguments() {
    const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
    return ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", ...(asRoot ? ["--no-sandbox"] : [])];
}
