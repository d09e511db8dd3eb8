// Makes the module for web developers and the page from the WebAssembly
// build: node assemble.mjs GLUE_DIR PACKAGE_DIR PAGE VERSION
//
//   PACKAGE_DIR/pcx-template.mjs   the glue, the WebAssembly in base64 and the API
//   PACKAGE_DIR/pcx-template.d.ts, README.md, LICENSE, package.json
//   PAGE                           one self-contained HTML file, the module inlined
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [glueDirectory, packageDirectory, page, version] = process.argv.slice(2);
if (!version) {
    console.error("usage: node assemble.mjs GLUE_DIR PACKAGE_DIR PAGE VERSION");
    process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));

// The API's tables of outcomes and modes are the C API's numbers, spelt out
// in api.mjs and in the declarations for their readers and editors.  The
// header is where they are kept: each table is held to its enumeration here,
// so that no build can ship one that differs.
const header = readFileSync(join(here, "..", "src", "library", "pcx_template.h.in"), "utf8");
function enumeration(name, prefix) {
    const body = header.match(new RegExp(`typedef enum ${name} \\{([^}]*)\\} ${name};`));
    if (!body) {
        throw new Error(`pcx_template.h.in: no enumeration ${name}`);
    }
    const values = {};
    for (const [, constant, value] of body[1].replace(/\/\*[^]*?\*\//g, "").matchAll(/(\w+) = (\d+)/g)) {
        values[constant.slice(prefix.length)] = Number(value);
    }
    return values;
}
const modeWord = (constant) => (constant === "AUTOMATIC" ? "auto" : constant.toLowerCase().replaceAll("_", "-"));
const modes = Object.fromEntries(
    Object.entries(enumeration("pcx_template_picture_mode", "PCX_TEMPLATE_")).map(([c, v]) => [modeWord(c), v]));
const tables = [
    ["OUTCOMES", enumeration("pcx_template_outcome", "PCX_TEMPLATE_")],
    ["MODES", modes],
    ["DRAWING_OUTCOMES", enumeration("pcx_template_drawing_outcome", "PCX_TEMPLATE_DRAWING_")],
];
const apiTables = await import(new URL("./src/api.mjs", import.meta.url));
const declarations = readFileSync(join(here, "src", "pcx-template.d.ts"), "utf8");
for (const [name, expected] of tables) {
    const declared = declarations.match(new RegExp(`export declare const ${name}: Readonly<\\{([^}]*)\\}>;`));
    const declaredValues = declared
        ? Object.fromEntries([...declared[1].matchAll(/"?([\w-]+)"?: (\d+)/g)].map(([, k, v]) => [k, Number(v)]))
        : null;
    for (const [where, table] of [["api.mjs", apiTables[name]], ["pcx-template.d.ts", declaredValues]]) {
        if (JSON.stringify(table) !== JSON.stringify(expected)) {
            console.error(`${where}: ${name} is ${JSON.stringify(table)}, the header's ${JSON.stringify(expected)}`);
            process.exit(1);
        }
    }
}
const glue = readFileSync(join(glueDirectory, "pcx_template_glue.js"), "utf8");
const wasm = readFileSync(join(glueDirectory, "pcx_template_glue.wasm")).toString("base64");
const api = readFileSync(join(here, "src", "api.mjs"), "utf8").replaceAll("@PCX_TEMPLATE_VERSION@", version);

const moduleText = [
    `// pcx-template ${version}: the template maker as a WebAssembly module. MIT licence.`,
    "// Made by web/assemble.mjs from the emscripten build; edit web/src/api.mjs instead.",
    glue,
    `const PCX_TEMPLATE_WASM = "${wasm}";`,
    api,
].join("\n");

mkdirSync(packageDirectory, { recursive: true });
writeFileSync(join(packageDirectory, "pcx-template.mjs"), moduleText);
copyFileSync(join(here, "src", "pcx-template.d.ts"), join(packageDirectory, "pcx-template.d.ts"));
copyFileSync(join(here, "src", "README.md"), join(packageDirectory, "README.md"));
copyFileSync(join(here, "..", "LICENSE"), join(packageDirectory, "LICENSE"));
const manifest = {
    name: "pcx-template",
    version,
    description: "Turns a 256-colour PCX drawing into a numbered template (WebAssembly, no dependencies)",
    license: "MIT",
    type: "module",
    main: "./pcx-template.mjs",
    types: "./pcx-template.d.ts",
    exports: { ".": { types: "./pcx-template.d.ts", default: "./pcx-template.mjs" } },
    files: ["pcx-template.mjs", "pcx-template.d.ts", "README.md", "LICENSE"],
    keywords: ["pcx", "template", "colouring", "connected-components", "flood-fill", "webassembly"],
    engines: { node: ">=18" },
    sideEffects: false,
};
writeFileSync(join(packageDirectory, "package.json"), JSON.stringify(manifest, null, 2) + "\n");

// The page: its code after the module's, in one inline module script, and
// the module's text once more for the worker that makes the templates.
const pageTemplate = readFileSync(join(here, "page", "shell.html.in"), "utf8");
// The page's modules, each after those it imports: their imports of one
// another and of the API are dropped, as all of them share the script's one
// scope with the module.
const PAGE_MODULES = ["pcx_file.mjs", "areas.mjs", "notes.mjs", "page.mjs"];
const pageCode = PAGE_MODULES.map((name) => {
    const text = readFileSync(join(here, "page", name), "utf8");
    const bundled = text.replace(/^import \{[^}]*\} from "\.\.?\/[^"]*";\n/gm, "");
    if (/^import /m.test(bundled)) {
        console.error(`page/${name}: an import that the page cannot bundle`);
        process.exit(1);
    }
    return bundled;
}).join("\n");
const script = `${moduleText}\nconst PCX_TEMPLATE_MODULE_SOURCE = ${JSON.stringify(moduleText)};\n${pageCode}`;
if (!pageTemplate.includes("/* the module and the page's code */")) {
    console.error("page template without its script's place");
    process.exit(1);
}
// A script's text must not close its element early.
const inlined = script.replaceAll("</script", "<\\/script");
writeFileSync(page, pageTemplate.replace("/* the module and the page's code */", () => inlined).replaceAll("@PCX_TEMPLATE_VERSION@", version));
