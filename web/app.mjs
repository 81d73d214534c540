// Makes the page an app that a browser installs from a web host and runs
// offline: beside the page in FOLDER, a manifest in each of the page's
// languages, the app's icons, and the service worker that keeps them all.
// app.json names these files, the one list of them that the build, the
// package and the tests all read.
//
//   node app.mjs FOLDER [ICON...]
//
// The icons given, each named as app.json names it (the build renders them
// so), are copied in; without them, those in FOLDER stay. The worker names each file with its SHA-256, which it
// checks as it takes the file from the host, and a version derived from
// those and from the worker's own source, so that a browser that meets a
// new build on the host takes the new files, and a rebuild of the same
// files changes nothing.

import { createHash } from "node:crypto";
import { copyFile, readFile, writeFile } from "node:fs/promises";
import { basename, join } from "node:path";
import { TEXTS } from "./src/texts.js";

const APP = JSON.parse(await readFile(new URL("app.json", import.meta.url), "utf8"));

// The manifest in a language: the page's title in it is the app's name. No
// id: each language's manifest has the same start_url, which names the one
// app.
function manifest(language) {
  return {
    name: TEXTS[language].title,
    short_name: "tynnyri",
    lang: language,
    start_url: APP.page,
    scope: "./",
    display: "standalone",
    theme_color: "#000000",
    background_color: "#ffffff",
    icons: APP.icons,
  };
}

const [folder, ...icons] = process.argv.slice(2);
const named = APP.icons.map((icon) => icon.src);
const given = icons.map((icon) => basename(icon));
if (!folder || (icons.length && [...given].sort().join("\n") !== [...named].sort().join("\n"))) {
  console.error(`usage: node app.mjs FOLDER [ICON...], the icons named ${named.join(", ")}` +
    (icons.length ? ` (given: ${given.join(", ")})` : ""));
  process.exit(2);
}
const languages = Object.keys(TEXTS);
if (Object.keys(APP.manifests).sort().join() !== [...languages].sort().join()) {
  console.error(`app.json has manifests for ${Object.keys(APP.manifests)}, the page speaks ${languages}`);
  process.exit(1);
}
for (const icon of icons) await copyFile(icon, join(folder, basename(icon)));
for (const [language, name] of Object.entries(APP.manifests)) {
  await writeFile(join(folder, name), JSON.stringify(manifest(language), null, 2) + "\n");
}

// Every file of the app, the worker's own but, with its hash as a request's
// integrity names it.
const files = {};
for (const name of [APP.page, ...Object.values(APP.manifests), ...APP.icons.map((icon) => icon.src)]) {
  files[name] = `sha256-${createHash("sha256").update(await readFile(join(folder, name))).digest("base64")}`;
}
const worker = await readFile(new URL("src/service-worker.js", import.meta.url), "utf8");
const version = createHash("sha256").update(JSON.stringify(files)).update("\0").update(worker).digest("hex").slice(0, 16);
await writeFile(join(folder, APP.worker), `const APP = ${JSON.stringify({ version, files })};\n${worker}`);
