// The browsers the page needs, and the checks that hold its source to them.
//
//   node browser-support.mjs      runs every check against the minimum, and
//                                 against each engine's version before it
//
// The minimum is "browserslist" in package.json: the one place it is kept.
// The READMEs state it (test/browser-support.test.mjs checks them) and the
// page's build targets it (build.mjs). Against it, on MDN's
// browser-compat-data (BCD) and caniuse's:
//
// - scripts: ESLint parses them; eslint-plugin-compat finds each web API
//   they name on a global (navigator.languages, new DecompressionStream),
//   and eslint-plugin-es-x each part of the language past EDITION, built-ins
//   included (Promise.withResolvers), whatever names the page has itself;
// - style: doiuse finds selectors, at-rules and values that caniuse knows;
//   and each property and keyword, as PostCSS parses them, is looked up in
//   BCD, which knows many that doiuse does not (text-wrap, container-type);
// - markup: each attribute of each element, looked up in BCD;
// - by hand, what no tool can see: the keywords of the page's policy
//   (policy.mjs), and what the scripts, the service worker's included, use
//   that no checker sees (BY_HAND), each looked up in BCD.
//
// A check that finds something names it and the engines that lack it.

import { readFile, readdir } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import bcd from "@mdn/browser-compat-data" with { type: "json" };
import browserslist from "browserslist";
import { DIRECTIVES, KEYWORDS } from "./policy.mjs";

// The lock file pins browserslist's data, which is read when a query runs.
process.env.BROWSERSLIST_IGNORE_OLD_DATA = "1";

// The checkers, loaded when a check runs, not when the build reads the
// minimum; eslint-plugin-compat after its records are judged by the lock's
// data, as it reads them when it loads.
export const checkers = async () => {
  judgeByTheLocksData();
  const [{ ESLint }, { default: compat }, { default: esx }, { default: doiuse }, { default: postcss }] =
    await Promise.all([import("eslint"), import("eslint-plugin-compat"), import("eslint-plugin-es-x"),
      import("doiuse"), import("postcss")]);
  return { ESLint, compat, esx, doiuse, postcss };
};

// eslint-plugin-compat judges by ast-metadata-inferer's compat.json: a copy
// of BCD taken when that package was made, hundreds of whose entries have
// other versions than today's, and which lacks what BCD has gained since
// (CloseWatcher, URL.parse) and each static member under its _static key.
// Each of its records is given the data of the BCD in the lock (one
// version: test/browser-support.test.mjs checks it), as ast-metadata-inferer
// itself reads it, and every entry of that BCD that it lacks becomes a
// record of its own, so that every check here judges by one copy of the
// data, all of it.
let judging = false;
function judgeByTheLocksData() {
  if (judging) return;
  const modules = process.env.TYNNYRI_NODE_MODULES ?? fileURLToPath(new URL("node_modules", HERE));
  const fromPlugin = createRequire(join(modules, "eslint-plugin-compat", "package.json"));
  const records = fromPlugin("ast-metadata-inferer");
  const fromInferer = createRequire(fromPlugin.resolve("ast-metadata-inferer"));
  const today = new Map(fromInferer("./lib/providers/mdn").default().map((r) => [r.protoChainId, r]));
  for (const record of records) {
    const found = (record.isStatic && today.get(`${record.protoChainId}_static`)) || today.get(record.protoChainId);
    record.compat = found?.compat ?? {};
  }
  records.push(...unlisted(records, today.values()));
  judging = true;
}

// The records that BCD's entries (ast-metadata-inferer's reading of them)
// make that the plugin's list lacks, as the plugin matches its records: an
// interface or a global by its name, called, constructed or with a member
// (new CloseWatcher, Sanitizer.x); a member by the name of its interface,
// a static one's without its _static (URL.parse), or of its global
// (navigator.userActivation); and a member of the window as a global of
// its own (queryLocalFonts). An event is no member, and a constructor is
// its interface's.
function unlisted(records, entries) {
  const known = new Set(records.map((r) => r.protoChainId));
  const added = [];
  const add = (protoChain, astNodeTypes, { kind, compat }) => {
    const protoChainId = protoChain.join(".");
    if (known.has(protoChainId)) return;
    known.add(protoChainId);
    added.push({ id: protoChainId, name: protoChain.at(-1), language: "js-api", kind, protoChain, protoChainId,
      astNodeTypes, isStatic: true, compat });
  };
  for (const entry of entries) {
    const [owner, key] = entry.protoChain;
    if (key === undefined) {
      add([owner], ["CallExpression", "NewExpression"], entry);
    } else if (key !== owner && !key.endsWith("_event")) {
      const member = key.replace(/_static$/, "");
      add([owner, member], ["MemberExpression"], entry);
      if (owner === "window") add([member], ["CallExpression", "NewExpression"], entry);
    }
  }
  return added;
}

const HERE = new URL("./", import.meta.url);
export const SOURCE = fileURLToPath(new URL("src/", HERE));

// Each engine as the READMEs name it, with the names browserslist gives it:
// Edge is Chrome's engine, and Safari on iOS is Safari's.
export const ENGINES = {
  chrome: { name: "Chrome and Edge", targets: ["chrome", "edge"] },
  firefox: { name: "Firefox", targets: ["firefox"] },
  safari: { name: "Safari", targets: ["safari", "ios_saf"] },
};

// The newest ECMAScript edition that every engine has whole at the minimum:
// Safari 16.4 is the first with all of ES2022 (static blocks in classes),
// and Chrome 110 and Firefox 115 the first with all of ES2023.
const EDITION = 2022;

// What the scripts use that no checker sees, with where: the members of
// objects whose kind no checker can tell (an element, an event, a stream,
// a cache), and of globals that eslint-plugin-compat knows only by name
// (self, caches, localStorage, WebAssembly), and the events listened to.
// Every such use in the page and in its service worker is here; a new one
// goes here too.
export const BY_HAND = {
  // the page's markup and words (page.js, language.js)
  "api.EventTarget.addEventListener": "every event listened to (page.js, console.js, service-worker.js)",
  "api.Element.click_event": "the buttons, and a click that resumes typing (page.js, console.js)",
  "api.Node.textContent": "the status line and the texts (page.js, language.js)",
  "api.HTMLElement.hidden": "the buttons and the field shown and hidden (page.js, console.js)",
  "api.HTMLElement.focus": "the field and the button to run again (page.js, console.js)",
  "api.HTMLElement.dataset": "the texts' names in the markup, and the exit status (page.js, language.js)",
  "api.HTMLElement.lang": "the Finnish words and the switch (language.js)",
  "api.Element.setAttribute": "the field's and the controls' names (language.js, console.js)",
  "api.Element.replaceChildren": "a text put in place (language.js)",
  "api.Window.localStorage": "the language chosen, kept (language.js)",
  "api.Storage.getItem": "the language chosen, kept (language.js)",
  "api.Storage.setItem": "the language chosen, kept (language.js)",
  // the app's manifest and service worker (page.js)
  "api.Element.append": "the manifest's link (page.js)",
  "api.HTMLLinkElement.rel": "the manifest's link (page.js)",
  "api.HTMLLinkElement.href": "the manifest in the page's language (page.js)",
  "api.ServiceWorkerContainer.register": "the service worker (page.js)",
  "api.console.warn_static": "a page that can't be kept for use offline (page.js)",
  "api.console.error_static": "a run that stopped with an error (page.js)",
  // the module (page.js, wasi.js)
  "api.Blob.stream": "the module's bytes as a stream (page.js)",
  "api.ReadableStream.pipeThrough": "the module's bytes, unpacked (page.js)",
  "api.DecompressionStream.DecompressionStream.gzip": "the module is gzip (page.js)",
  "api.Response.Response.accept_readablestream": "the unpacked module (page.js)",
  "webassembly.api.compileStreaming_static": "the module compiled as it is unpacked (page.js)",
  "webassembly.api.instantiate_static": "the module run (wasi.js)",
  "webassembly.api.Instance.exports": "the module's functions and memory (wasi.js)",
  "webassembly.api.Memory.buffer": "the module's memory (wasi.js)",
  "webassembly.api.Global.value": "where the module's stack is saved (wasi.js)",
  "api.TextEncoder.encode": "each line typed, as bytes (lines.js)",
  // the console (console.js)
  "api.TextDecoder.decode": "the program's output, decoded as it comes (console.js)",
  "api.Node.insertBefore": "the console's output (console.js)",
  "api.CharacterData.appendData": "the console's output (console.js)",
  "api.CharacterData.data": "the prompt, read back from the output (console.js)",
  "api.HTMLFormElement.elements": "the field (console.js)",
  "api.HTMLFormElement.submit_event": "Enter, or a phone keyboard's send key (console.js)",
  "api.Element.keydown_event": "Enter, Ctrl+D and Ctrl+C, and typing that resumes (console.js)",
  "api.Element.input_event": "the field's width follows its text (console.js)",
  "api.Element.paste_event": "a paste (console.js)",
  "api.Element.copy_event": "typing resumes after a copy (console.js)",
  "api.Element.pointerdown_event": "a tap that opens the on-screen keyboard (console.js)",
  "api.Event.preventDefault": "Enter, the keys the console takes, and a paste (console.js)",
  "api.Event.target": "what a click was on (console.js)",
  "api.KeyboardEvent.key": "Enter, Ctrl+D and Ctrl+C (console.js)",
  "api.KeyboardEvent.ctrlKey": "Ctrl+D, Ctrl+C and Ctrl+U (console.js)",
  "api.KeyboardEvent.altKey": "Ctrl+D, Ctrl+C and Ctrl+U (console.js)",
  "api.KeyboardEvent.metaKey": "Ctrl+D, Ctrl+C and Ctrl+U (console.js)",
  "api.KeyboardEvent.shiftKey": "Ctrl+D, Ctrl+C and Ctrl+U (console.js)",
  "api.PointerEvent.pointerType": "a tap that opens the on-screen keyboard (console.js)",
  "api.ClipboardEvent.clipboardData": "a paste (console.js)",
  "api.DataTransfer.getData": "a paste (console.js)",
  "api.HTMLInputElement.value": "the line typed (console.js)",
  "api.HTMLInputElement.selectionStart": "a paste, and Ctrl+C with text selected (console.js)",
  "api.HTMLInputElement.selectionEnd": "a paste, and Ctrl+C with text selected (console.js)",
  "api.HTMLInputElement.setRangeText": "a paste into the field (console.js)",
  "api.Node.contains": "a tap outside the console (console.js)",
  "api.Element.closest": "a click or a key on the page's controls (console.js)",
  "api.Window.getSelection": "Ctrl+C with text selected (console.js)",
  "api.Selection.isCollapsed": "Ctrl+C with text selected (console.js)",
  "api.Window.visualViewport": "the field kept in view above the on-screen keyboard (console.js)",
  "api.VisualViewport.resize_event": "the field kept in view above the on-screen keyboard (console.js)",
  "api.Element.scrollIntoView.options_parameter": "the field kept in view above the on-screen keyboard (console.js)",
  "api.HTMLElement.style": "the field's width (console.js)",
  "css.types.length.ch": "the field's width, set by the script (console.js)",
  // the service worker (service-worker.js)
  "api.ServiceWorkerGlobalScope.install_event": "a new version's files taken (service-worker.js)",
  "api.ServiceWorkerGlobalScope.activate_event": "old versions dropped (service-worker.js)",
  "api.ServiceWorkerGlobalScope.fetch_event": "the app's files answered (service-worker.js)",
  "api.ServiceWorkerGlobalScope.skipWaiting": "a new version takes over at once (service-worker.js)",
  "api.ServiceWorkerGlobalScope.registration": "the worker's scope (service-worker.js)",
  "api.ServiceWorkerRegistration.scope": "the caches named by the scope (service-worker.js)",
  "api.ExtendableEvent.waitUntil": "an install and an activation (service-worker.js)",
  "api.FetchEvent.request": "the request to answer (service-worker.js)",
  "api.FetchEvent.respondWith": "the app's files answered (service-worker.js)",
  "api.caches.worker_support": "the worker's caches (service-worker.js)",
  "api.CacheStorage.open": "the worker's caches (service-worker.js)",
  "api.CacheStorage.keys": "the worker's caches (service-worker.js)",
  "api.CacheStorage.delete": "old versions dropped (service-worker.js)",
  "api.Cache.put": "a new version's files taken, each as it comes (service-worker.js)",
  "api.CacheStorage.match": "the app's files answered from this version's cache (service-worker.js)",
  "api.Response.ok": "a file the host did not serve fails the install (service-worker.js)",
  "api.WorkerGlobalScope.location": "the app's files' addresses, from the worker's own (service-worker.js)",
  "api.Request.cache": "a new version's files taken past the HTTP cache (service-worker.js)",
  "api.Request.integrity": "each file checked against its SHA-256 (service-worker.js)",
};

// What the page uses where a browser has it, and does without elsewhere.
export const OPTIONAL = {
  "html.global_attributes.autocorrect": "a hint to the on-screen keyboard",
  "html.global_attributes.autocapitalize": "a hint to the on-screen keyboard",
  // the READMEs name Safari's version for "Add to Dock" from it
  // (test/browser-support.test.mjs checks them)
  "html.elements.link.rel.manifest": "the app's manifest, which lets a browser install it (page.js)",
};

// The minimum, from package.json: {engine: "version"}.
export async function minimum() {
  const { browserslist: queries } = JSON.parse(await readFile(new URL("package.json", HERE), "utf8"));
  const found = {};
  for (const query of queries) {
    const [, target, version] = /^(\w+) >= ([\d.]+)$/.exec(query) ?? [];
    const engine = Object.keys(ENGINES).find((key) => ENGINES[key].targets.includes(target));
    if (!engine) throw new Error(`package.json: "${query}" is not "TARGET >= VERSION" for a target in ENGINES`);
    if (found[engine] && found[engine] !== version) {
      throw new Error(`package.json: ${ENGINES[engine].targets.join(" and ")} need one version, as the READMEs name them as one`);
    }
    found[engine] = version;
  }
  return found;
}

// The browserslist query for a minimum.
export function query(versions) {
  return Object.entries(versions).flatMap(([engine, version]) =>
    ENGINES[engine].targets.map((target) => `${target} >= ${version}`));
}

// The version of an engine just before the given one, as browserslist
// knows its releases.
export function before(engine, version) {
  const [target] = ENGINES[engine].targets;
  const released = browserslist.data[target].released.filter((v) => compare(parse(v), parse(version)) < 0);
  return released.sort((a, b) => compare(parse(a), parse(b))).at(-1);
}

// esbuild's target for a minimum.
export function target(versions) {
  return query(versions).map((q) => q.replace(/^(\w+) >= /, (_, t) => (t === "ios_saf" ? "ios" : t)));
}

// The sentence the READMEs state a minimum in.
export function stated(versions) {
  return Object.entries(ENGINES).map(([engine, { name }]) => `${name} ${versions[engine]}`).join(", ");
}

// A version as numbers, to compare; Infinity where an engine lacks it.
function parse(version) {
  if (typeof version !== "string" || !/^≤?\d/.test(version)) return [Infinity];
  return version.replace("≤", "").split(/[.-]/).map(Number);
}

function compare(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    if (difference) return difference;
  }
  return 0;
}

// The version of a browser (BCD's name: "safari", "firefox_android") that
// first has the feature at key, without a flag or a prefix.
export function since(key, browser) {
  const plain = [entry(key).__compat.support[browser] ?? []].flat().filter((s) => !s.flags && !s.prefix);
  return plain.map((s) => s.version_added).sort((a, b) => compare(parse(a), parse(b)))[0];
}

function entry(key) {
  return key.split(".").reduce((node, part) => node?.[part], bcd);
}

// The engines that lack the feature at key in BCD at the given versions,
// counting only support without a flag, a prefix or a partial one.
function lacking(key, versions) {
  const support = entry(key).__compat.support;
  return Object.keys(versions).filter((engine) => {
    const plain = [support[engine] ?? []].flat()
      .filter((s) => !s.flags && !s.prefix && !s.alternative_name && !s.partial_implementation);
    const oldest = plain.map((s) => parse(s.version_added)).sort(compare)[0] ?? [Infinity];
    return compare(oldest, parse(versions[engine])) > 0;
  });
}

function lookUp(key, versions, where, problems) {
  if (!entry(key)?.__compat) throw new Error(`${key} (${where}) is not in browser-compat-data`);
  const engines = lacking(key, versions);
  if (engines.length) problems.push(`${where}: ${key} is not in ${engines.map((e) => `${ENGINES[e].name} ${versions[e]}`).join(", ")}`);
}

async function scripts(source, files, versions, problems) {
  const { ESLint, compat, esx } = await checkers();
  const eslint = new ESLint({
    cwd: source,
    overrideConfigFile: true,
    overrideConfig: [{
      files: ["**/*.js"],
      languageOptions: { ecmaVersion: EDITION, sourceType: "module" },
      plugins: { compat, "es-x": esx },
      settings: { browsers: query(versions), lintAllEsApis: true },
      rules: { "compat/compat": "error", ...esx.configs[`flat/restrict-to-es${EDITION}`].rules },
    }],
  });
  for (const result of await eslint.lintFiles(files)) {
    for (const { line, column, message } of result.messages) {
      problems.push(`${result.filePath}:${line}:${column}: ${message}`);
    }
  }
}

async function style(file, versions, problems) {
  const { doiuse, postcss } = await checkers();
  const text = await readFile(file, "utf8");
  const found = [];
  const root = (await postcss([doiuse({ browsers: query(versions), onFeatureUsage: (usage) => found.push(usage.message) })])
    .process(text, { from: file })).root;
  problems.push(...found);
  root.walkDecls(({ prop, value, source }) => {
    if (prop.startsWith("--")) return;
    const key = `css.properties.${prop}`;
    const where = `${file}:${source.start.line}`;
    lookUp(key, versions, where, problems);
    for (const word of new Set(value.match(/(?<![\w-])[a-z][a-z-]*/g) ?? [])) {
      if (entry(`${key}.${word}`)?.__compat) lookUp(`${key}.${word}`, versions, where, problems);
    }
  });
}

function markup(file, text, versions, problems) {
  for (const [, tag, attributes] of text.matchAll(/<([a-z]+)\b([^>]*)>/g)) {
    for (const [, name] of attributes.matchAll(/\s([a-z-]+)(?==|\s|$)/g)) {
      const key = [`html.elements.${tag}.${name}`, `html.global_attributes.${name}`]
        .find((k) => entry(k)?.__compat);
      if (key && !(key in OPTIONAL)) lookUp(key, versions, `${file}: <${tag} ${name}>`, problems);
    }
  }
}

// What the page in `source` uses that the browsers at `versions` lack: a
// list of messages, empty when they have all it needs.
export async function problems(versions, source = SOURCE) {
  const found = [];
  const policy = "http.headers.Content-Security-Policy";
  for (const key of [`${policy}.meta-element-support`, ...DIRECTIVES.map((d) => `${policy}.${d}`),
    ...KEYWORDS.map(([directive, keyword]) => `${policy}.${directive}.${keyword}`)]) {
    lookUp(key, versions, "the policy (policy.mjs)", found);
  }
  for (const [key, where] of Object.entries(BY_HAND)) lookUp(key, versions, where, found);
  for (const [key, where] of Object.entries(OPTIONAL)) {
    if (!entry(key)?.__compat) throw new Error(`${key} (${where}) is not in browser-compat-data`);
  }
  const files = (await readdir(source)).sort().map((name) => source + name);
  await scripts(source, files.filter((f) => f.endsWith(".js")), versions, found);
  for (const file of files) {
    if (file.endsWith(".css")) await style(file, versions, found);
    if (file.endsWith(".html")) markup(file, await readFile(file, "utf8"), versions, found);
  }
  return found;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const versions = await minimum();
  const found = await problems(versions);
  console.log(`${stated(versions)}: ${found.length ? found.join("\n") : "the page has all it needs"}`);
  for (const engine of Object.keys(ENGINES)) {
    const older = { ...versions, [engine]: before(engine, versions[engine]) };
    console.log(`\n${ENGINES[engine].name} ${older[engine]}, one version before:\n${(await problems(older)).join("\n")}`);
  }
  process.exitCode = found.length ? 1 : 0;
}
