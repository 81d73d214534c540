// The browsers the documents name are the ones the page needs: its source
// passes every check of browser-support.mjs at the minimum in package.json,
// fails them one version before it in each engine, and fails them when it
// uses something newer.
import assert from "node:assert/strict";
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import bcd from "@mdn/browser-compat-data" with { type: "json" };
import { BY_HAND, ENGINES, SOURCE, before, checkers, minimum, problems, since, stated } from "../browser-support.mjs";

const versions = await minimum();

test("the page has all it needs in the minimum's browsers", async () => {
  assert.deepEqual(await problems(versions), []);
});

test("each engine's minimum is needed: one version before it lacks something", async () => {
  for (const engine of Object.keys(ENGINES)) {
    const older = { ...versions, [engine]: before(engine, versions[engine]) };
    assert.notDeepEqual(await problems(older), [], `the page needs nothing newer than ${stated(older)}`);
  }
});

test("the documents state the minimum", async () => {
  const pattern = /Chrome\s+(?:and|ja)\s+Edge\s+(\d+),\s+Firefox\s+(\d+),\s+Safari\s+([\d.]+)/g;
  for (const document of ["../README.md", "../README.fi.md", "README.md"]) {
    const text = await readFile(new URL(`../${document}`, import.meta.url), "utf8");
    const found = [...text.matchAll(pattern)].map((match) => match.slice(1));
    assert.ok(found.length, `${document} states the browsers the page needs`);
    for (const versionsStated of found) {
      assert.deepEqual(versionsStated, Object.keys(ENGINES).map((e) => versions[e]),
        `${document} states ${versionsStated.join(", ")}; package.json's minimum is ${stated(versions)}`);
    }
  }
});

test("the READMEs name the Safari that installs the app with \"Add to Dock\"", async () => {
  // the first Safari on a Mac that reads the app's manifest
  const version = since("html.elements.link.rel.manifest", "safari");
  const pattern = /Safari\s+([\d.]+)\s+(?:or\s+later\s+with\s+"Add\s+to\s+Dock"|tai\s+uudempi\s+komennolla\s+"Lisää\s+Dockiin")/g;
  for (const document of ["../README.md", "../README.fi.md"]) {
    const text = await readFile(new URL(`../${document}`, import.meta.url), "utf8");
    const found = [...text.matchAll(pattern)].map((match) => match[1]);
    assert.deepEqual(found, [version], `${document} names Safari ${found.join(", ") || "nowhere"} for "Add to Dock"`);
  }
});

test("CONTRIBUTING states the oldest Node.js that engines in package.json names", async () => {
  const { engines } = JSON.parse(await readFile(new URL("../package.json", import.meta.url), "utf8"));
  const [, needed] = /^>=(\d+\.\d+)$/.exec(engines.node) ?? [];
  assert.ok(needed, `engines names Node.js ${engines.node}, not >=MAJOR.MINOR, as .ci/run reads it`);
  const text = await readFile(new URL("../../CONTRIBUTING.md", import.meta.url), "utf8");
  assert.deepEqual([...text.matchAll(/Node\.js\s+([\d.]+)\s+or\s+later/g)].map((m) => m[1]), [needed]);
});

// A copy of the page's source with one file changed, and what the checks
// find in it.
async function problemsWith(file, addition) {
  const folder = await mkdtemp(join(tmpdir(), "tynnyri-page-"));
  try {
    await cp(SOURCE, folder, { recursive: true });
    await writeFile(join(folder, file), (await readFile(join(SOURCE, file), "utf8")) + addition);
    return await problems(versions, folder + "/");
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

test("a use of something newer than the minimum is found", async () => {
  const cases = [
    // a built-in, though the page names a function of its own alike
    ["page.js", "function withResolvers() {}\nexport const pending = Promise.withResolvers();\n", /withResolvers/],
    ["console.js", "export const moved = Array.prototype.toSorted;\n", /toSorted/],
    // a member of a global, though the page has a function of that name
    ["page.js", "function userActivation() {}\nexport const active = navigator.userActivation.isActive;\n",
      /userActivation/],
    // what BCD has and eslint-plugin-compat's own list lacks: an
    // interface, a static member, a member of a global, and a member of the
    // window as a global of its own
    ["page.js", "export const watcher = new CloseWatcher();\n", /CloseWatcher/],
    ["page.js", "export const sanitizer = new Sanitizer();\n", /Sanitizer/],
    ["console.js", "export const address = URL.parse(\"https://example.org/\");\n", /URL\.parse/],
    ["page.js", "export const login = navigator.login;\n", /navigator\.login/],
    ["page.js", "export const picker = showOpenFilePicker();\n", /showOpenFilePicker/],
    ["page.js", "export const fonts = window.queryLocalFonts();\n", /queryLocalFonts/],
    ["page.css", "main { text-wrap: balance; }\n", /text-wrap/],
    ["page.css", "main { container-type: inline-size; }\n", /container-type/],
    ["page.css", "main:has(form) { color: red; }\n", /:has\(\)/],
  ];
  for (const [file, addition, pattern] of cases) {
    const found = await problemsWith(file, addition);
    assert.ok(found.some((problem) => pattern.test(problem)),
      `${file} + ${JSON.stringify(addition)}: found ${JSON.stringify(found)}`);
  }
});

// An interface that a page reaches by its own name, not through the one
// instance of it that the window holds (window.external, of External).
test("every interface of MDN's data that an engine has in no version is found when constructed", async () => {
  const browsers = Object.keys(ENGINES);
  const instance = (name) => name[0].toLowerCase() + name.slice(1) in bcd.api.Window;
  const absent = Object.entries(bcd.api)
    .filter(([name, { __compat }]) => /^[A-Z]\w*$/.test(name) && !instance(name) && __compat &&
      browsers.some((browser) =>
        [__compat.support[browser] ?? []].flat().every((statement) => statement.version_added === false)))
    .map(([name]) => name);
  assert.ok(absent.length, "MDN's data has no interface that an engine lacks");
  const uses = absent.map((name, i) => `export const use${i} = new ${name}();\n`).join("");
  const found = (await problemsWith("lines.js", uses)).join("\n");
  const missed = absent.filter((name) => !new RegExp(`\\b${name} is not supported`).test(found));
  assert.deepEqual(missed, [], "constructed, and not found");
});

test("the checkers judge by one copy of MDN's data: the lock holds one version of it", async () => {
  const lock = JSON.parse(await readFile(new URL("../package-lock.json", import.meta.url), "utf8"));
  const copies = Object.entries(lock.packages)
    .filter(([path]) => path.endsWith("node_modules/@mdn/browser-compat-data"))
    .map(([path, { version }]) => `${path} ${version}`);
  assert.equal(new Set(copies.map((copy) => copy.split(" ")[1])).size, 1,
    `package-lock.json holds more than one @mdn/browser-compat-data:\n${copies.join("\n")}`);
});

test("eslint-plugin-compat judges by that copy, not by the one it was published with", async () => {
  await checkers();
  const modules = process.env.TYNNYRI_NODE_MODULES ?? fileURLToPath(new URL("../node_modules", import.meta.url));
  const records = createRequire(join(modules, "eslint-plugin-compat", "package.json"))("ast-metadata-inferer");
  // an entry whose versions differ between the two: Safari's AudioData
  const record = records.find((r) => r.protoChainId === "AudioData");
  assert.deepEqual(record.compat.support, bcd.api.AudioData.__compat.support);
});

// Where BCD lists the members of each global that no checker reads: the
// worker's self is its global scope, the page's the window.
const OWNERS = {
  self: (file) =>
    file === "service-worker.js"
      ? ["api.ServiceWorkerGlobalScope", "api.WorkerGlobalScope", "api.EventTarget"]
      : ["api.Window", "api.EventTarget"],
  caches: () => ["api.CacheStorage"],
  localStorage: () => ["api.Storage"],
  WebAssembly: () => ["webassembly.api"],
  crypto: () => ["api.Crypto"],
};

test("the hand-kept list has every event listened to, and every member used of a global that no checker reads", async () => {
  const keys = new Set(Object.keys(BY_HAND));
  const missing = [];
  for (const name of (await readdir(SOURCE)).filter((n) => n.endsWith(".js"))) {
    const text = await readFile(join(SOURCE, name), "utf8");
    // An event by its name, on whichever element or global listens: the
    // worker's on its global scope.
    for (const [, event] of text.matchAll(/addEventListener\(\s*"([\w-]+)"/g)) {
      const listed =
        name === "service-worker.js"
          ? keys.has(`api.ServiceWorkerGlobalScope.${event}_event`)
          : [...keys].some((key) => key.endsWith(`.${event}_event`));
      if (!listed) missing.push(`${name}: the ${event} event`);
    }
    for (const [use, global, member] of text.matchAll(/(?<![\w.])(self|caches|localStorage|WebAssembly|crypto)\??\.(\w+)/g)) {
      const owners = OWNERS[global](name);
      if (!owners.some((owner) => keys.has(`${owner}.${member}`) || keys.has(`${owner}.${member}_static`))) {
        missing.push(`${name}: ${use}, in ${owners.join(" or ")}`);
      }
    }
  }
  assert.deepEqual(missing, [], "BY_HAND in browser-support.mjs lacks these");
});
