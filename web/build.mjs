// Builds the page, one self-contained HTML file: the program's module,
// gzipped, with the script, the styles and the icons, all inlined.
//
//   node build.mjs tynnyri.wasm ICON.svg TOUCH-ICON.png tynnyri.html
//
// The icon is the tab's; the touch icon, a PNG of 180 pixels, a phone's on
// its home screen.
//
// It also writes tynnyri.html.meta.json, esbuild's record of the files it
// bundled, from which the package's notices name any npm package in it.

import { createHash } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import { gzipSync } from "node:zlib";
import * as esbuild from "esbuild";

const [modulePath, iconPath, touchIconPath, output] = process.argv.slice(2);
const source = (name) => new URL(`src/${name}`, import.meta.url).pathname;

// The oldest browsers with what the page needs: DecompressionStream.
const target = ["chrome80", "firefox113", "safari16.4"];
const bundled = { inputs: {} };
async function built(entry) {
  const options = { bundle: true, minify: true, metafile: true, target, write: false, logLevel: "warning" };
  const { outputFiles, metafile } = await esbuild.build({ entryPoints: [source(entry)], ...options });
  Object.assign(bundled.inputs, metafile.inputs);
  return outputFiles[0].text.trim();
}

const parts = {
  style: await built("page.css"),
  script: await built("page.js"),
  // gzip stores no name or time here, so the same module gives the same page.
  module: gzipSync(await readFile(modulePath), { level: 9 }).toString("base64"),
  icon: `data:image/svg+xml;base64,${(await readFile(iconPath)).toString("base64")}`,
  touchIcon: `data:image/png;base64,${(await readFile(touchIconPath)).toString("base64")}`,
};

// The page's Content Security Policy: it lets nothing in or out. The one
// script and the one style run by their hashes, as built; the module may be
// compiled; the icons are data: URLs; and nothing may be fetched,
// loaded, framed or posted, nor may a <base> move where links point.
const hash = (text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;
parts.policy = [
  "default-src 'none'",
  `script-src ${hash(parts.script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(parts.style)}`,
  "img-src data:",
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join("; ");

const template = await readFile(source("page.html"), "utf8");
const page = template.replace(/{{(\w+)}}/g, (_, name) => parts[name]);
await writeFile(output, page);
await writeFile(`${output}.meta.json`, JSON.stringify(bundled, null, 2) + "\n");
