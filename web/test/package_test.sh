#!/usr/bin/env bash
# The module as web developers get it: npm pack makes the package, npm
# installs it into a scratch project offline (an empty cache of its own, so
# that nothing could come from the registry), and a node script there makes
# a template with it, held to the native tool's bytes.
#
# Usage: web/test/package_test.sh PACKAGE_DIR TOOL SOURCE_DIR VERSION
set -euo pipefail
package=$(realpath "$1") tool=$(realpath "$2") source=$(realpath "$3") version=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/pcx-template-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
export npm_config_cache=$work/cache npm_config_offline=true npm_config_audit=false npm_config_fund=false \
  npm_config_update_notifier=false

(cd "$work" && npm pack --silent "$package" > packed.txt)
tarball=$work/$(tail -n 1 "$work/packed.txt")
[ "$(basename "$tarball")" = "pcx-template-$version.tgz" ] || { echo "npm pack made $tarball"; exit 1; }
# Exactly the module, its types, README, licence and manifest.
tar -tzf "$tarball" | sort > "$work/contents.txt"
printf '%s\n' package/LICENSE package/README.md package/package.json package/pcx-template.d.ts \
  package/pcx-template.mjs | diff - "$work/contents.txt"

mkdir "$work/project"
cd "$work/project"
printf '{ "name": "scratch", "private": true, "type": "module" }\n' > package.json
npm install --silent "$tarball"
cp "$source/examples/house.pcx" house.pcx
cat > make.mjs << 'JS'
import { readFileSync, writeFileSync } from "node:fs";
import loadPcxTemplate, { makeTemplate, VERSION } from "pcx-template";
const result = await makeTemplate(readFileSync("house.pcx"));
if (!result.template || (await loadPcxTemplate()).version !== VERSION) {
    console.error(result);
    process.exit(1);
}
writeFileSync("house-tpl.pcx", result.template);
console.log(result.summaryLine);
JS
node make.mjs > made.txt
"$tool" house.pcx native.pcx > native.txt < /dev/null
cmp house-tpl.pcx native.pcx
[ "$(cat made.txt)" = "$(head -n 1 native.txt)" ]
echo "pcx-template-$version.tgz installs offline and makes the tool's template"
