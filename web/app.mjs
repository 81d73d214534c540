// Makes the page an app that a browser installs from a web host and runs
// offline: beside tynnyri.html in FOLDER, a manifest in each of the page's
// languages, the app's icons, and the service worker that keeps them all.
//
//   node app.mjs FOLDER [ICON-192.png ICON-512.png MASKABLE-512.png]
//
// The icons given are copied in; without them, those in FOLDER stay. The
// worker names a version derived from every other file of the app, so that
// a browser that meets a new build on the host takes the new files, and a
// rebuild of the same files changes nothing.

import { createHash } from "node:crypto";
import { copyFile, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { TEXTS } from "./src/texts.js";

const PAGE = "tynnyri.html";
const WORKER = "service-worker.js";
const ICONS = [
  { src: "tynnyri-192.png", sizes: "192x192", type: "image/png" },
  { src: "tynnyri-512.png", sizes: "512x512", type: "image/png" },
  { src: "tynnyri-maskable.png", sizes: "512x512", type: "image/png", purpose: "maskable" },
];
const manifestName = (language) => `tynnyri.${language}.webmanifest`;

// The manifest in a language: the page's title in it is the app's name. No
// id: each language's manifest has the same start_url, which names the one
// app.
function manifest(language) {
  return {
    name: TEXTS[language].title,
    short_name: "tynnyri",
    lang: language,
    start_url: PAGE,
    scope: "./",
    display: "standalone",
    theme_color: "#000000",
    background_color: "#ffffff",
    icons: ICONS,
  };
}

// Every file of the app, the worker's own but.
const FILES = [PAGE, ...Object.keys(TEXTS).map(manifestName), ...ICONS.map((icon) => icon.src)];

const [folder, ...icons] = process.argv.slice(2);
if (!folder || ![0, ICONS.length].includes(icons.length)) {
  console.error(`usage: node app.mjs FOLDER [${ICONS.map((icon) => icon.src).join(" ")}]`);
  process.exit(2);
}
for (const [i, icon] of icons.entries()) await copyFile(icon, join(folder, ICONS[i].src));
for (const language of Object.keys(TEXTS)) {
  await writeFile(join(folder, manifestName(language)), JSON.stringify(manifest(language), null, 2) + "\n");
}
const hash = createHash("sha256");
for (const name of FILES) hash.update(`${name}\0`).update(await readFile(join(folder, name)));
const app = { version: hash.digest("hex").slice(0, 16), files: FILES };
const worker = await readFile(new URL("src/service-worker.js", import.meta.url), "utf8");
await writeFile(join(folder, WORKER), `const APP = ${JSON.stringify(app)};\n${worker}`);
