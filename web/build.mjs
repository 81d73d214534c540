// Builds the page, one self-contained HTML file: the program's module,
// gzipped, with the script, the styles and the icons, all inlined.
//
//   node build.mjs tynnyri.wasm ICON.svg TOUCH-ICON.png tynnyri.html
//
// The icon is the tab's; the touch icon, a PNG of 180 pixels, a phone's on
// its home screen.
//
// The page is the project's own code alone: the build fails if esbuild
// would bundle any file from outside src/, an npm package's say, of which
// the package's notices would have to speak.

import { createHash } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import { dirname, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import * as esbuild from "esbuild";
import { minimum, target } from "./browser-support.mjs";
import { policy } from "./policy.mjs";

const [modulePath, iconPath, touchIconPath, output] = process.argv.slice(2);
const folder = dirname(fileURLToPath(import.meta.url));
const source = (name) => fileURLToPath(new URL(`src/${name}`, import.meta.url));

// The oldest browsers the page is for.
const browsers = target(await minimum());
// The names of the app's manifests and worker, as app.json gives them, are
// the page's APP.
const app = JSON.parse(await readFile(new URL("app.json", import.meta.url), "utf8"));
const define = { APP: JSON.stringify({ manifests: app.manifests, worker: app.worker }) };
async function built(entry) {
  const options = { bundle: true, minify: true, metafile: true, target: browsers, write: false, logLevel: "warning", define };
  const { outputFiles, metafile } = await esbuild.build({ entryPoints: [source(entry)], ...options });
  // esbuild names each input relative to the folder it runs in, and the
  // values defined above as <define:NAME>.
  const foreign = Object.keys(metafile.inputs).filter(
    (input) => !relative(folder, input).startsWith("src/") && !input.startsWith("<define:"),
  );
  if (foreign.length) throw new Error(`The page would bundle ${foreign.join(", ")}: only web/src/ may be in it`);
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

const hash = (text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;
parts.policy = policy(hash(parts.script), hash(parts.style));

const template = await readFile(source("page.html"), "utf8");
const page = template.replace(/{{(\w+)}}/g, (_, name) => parts[name]);
await writeFile(output, page);
