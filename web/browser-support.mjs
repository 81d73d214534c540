// The oldest version of each browser engine that has everything the page
// relies on, worked out from MDN's browser-compat-data (@mdn/browser-compat-
// data), never guessed: the page's build targets it, and the READMEs state
// it, which a test checks.
//
//   node browser-support.mjs      prints each engine's minimum, and the
//                                 features that set it
//
// What the page relies on is read from its source in src/: the web APIs and
// JavaScript built-ins its scripts name, the HTML attributes of its markup,
// the CSS properties and keywords of its style, and the keywords of its
// Content Security Policy (policy.mjs). A name of the page's own (a method
// of its own classes, say) is no API. A member named on an object whose kind
// the scan can't tell (field.setRangeText) counts at the oldest version
// among the APIs that have a member of that name.

import { readFile, readdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import bcd from "@mdn/browser-compat-data" with { type: "json" };
import { DIRECTIVES, KEYWORDS } from "./policy.mjs";

const SOURCE = fileURLToPath(new URL("src/", import.meta.url));

// What the page uses where a browser has it, and does without elsewhere:
// no minimum of its own.
export const OPTIONAL = {
  "html.global_attributes.autocorrect": "a hint to the on-screen keyboard",
  "html.global_attributes.autocapitalize": "a hint to the on-screen keyboard",
  "api.Window.visualViewport": "only where a phone's keyboard may cover the field (?.)",
};

// Each engine, as BCD and esbuild name it, and as the READMEs name it.
export const ENGINES = { chrome: "Chrome and Edge", firefox: "Firefox", safari: "Safari" };

// A version as numbers, to compare; Infinity where the engine lacks it.
function parse(version) {
  if (typeof version !== "string" || !/^≤?\d/.test(version)) return [Infinity];
  return version.replace("≤", "").split(".").map(Number);
}

function compare(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    if (difference) return difference;
  }
  return 0;
}

const show = (version) => (version[0] === Infinity ? "none" : version.join("."));

function entry(key) {
  return key.split(".").reduce((node, part) => node?.[part], bcd);
}

// The first version of each engine that has the feature at key, without a
// flag or a prefix.
function versions(key) {
  const support = entry(key)?.__compat?.support ?? {};
  const found = {};
  for (const engine of Object.keys(ENGINES)) {
    const statements = [support[engine] ?? []].flat();
    const plain = statements.filter((s) => !s.flags && !s.prefix && !s.alternative_name && !s.partial_implementation);
    const oldest = plain.map((s) => parse(s.version_added)).sort(compare)[0];
    found[engine] = oldest ?? [Infinity];
  }
  return found;
}

// For a member of an object of unknown kind: the oldest version, per
// engine, among the APIs and built-ins with a member of that name.
function memberVersions(name) {
  const keys = [];
  for (const [top, tree] of [["api", bcd.api], ["javascript.builtins", bcd.javascript.builtins]]) {
    for (const [owner, members] of Object.entries(tree)) {
      if (members?.[name]?.__compat) keys.push(`${top}.${owner}.${name}`);
    }
  }
  if (!keys.length) return null;
  const found = {};
  for (const engine of Object.keys(ENGINES)) {
    found[engine] = keys.map((key) => versions(key)[engine]).sort(compare)[0];
  }
  return { key: keys.length === 1 ? keys[0] : `${name} (as in ${keys[0]})`, found };
}

// The key of a global name: an interface, a built-in or a function.
function globalKey(name) {
  if (name === "WebAssembly") return "webassembly.api";
  for (const key of [`api.${name}`, `javascript.builtins.${name}`, `api.Window.${name}`]) {
    if (entry(key)?.__compat) return key;
  }
  return null;
}

function scripts(text, features, own) {
  const code = text.replace(/\/\/.*$/gm, "").replace(/"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`(?:\\.|[^`\\])*`/g, '""');
  for (const [, name, member] of code.matchAll(/(?<![\w.])([A-Za-z_$][\w$]*)(?:\.([A-Za-z_$][\w$]*))?/g)) {
    const key = globalKey(name);
    if (!key) continue;
    features.set(key, versions(key));
    if (!member) continue;
    for (const candidate of [`${key}.${member}`, `${key}.${member}_static`]) {
      if (entry(candidate)?.__compat) features.set(candidate, versions(candidate));
    }
  }
  for (const [, name] of code.matchAll(/\.([A-Za-z_$][\w$]*)/g)) {
    if (own.has(name)) continue;
    const member = memberVersions(name);
    if (member) features.set(member.key, member.found);
  }
}

function markup(text, features) {
  for (const [, tag, attributes] of text.matchAll(/<([a-z]+)\b([^>]*)>/g)) {
    for (const [, name] of attributes.matchAll(/\s([a-z-]+)(?==|\s|$)/g)) {
      for (const key of [`html.elements.${tag}.${name}`, `html.global_attributes.${name}`]) {
        if (entry(key)?.__compat) {
          features.set(key, versions(key));
          break;
        }
      }
    }
  }
}

function style(text, features) {
  const rules = text.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const [, property, value] of rules.matchAll(/([a-z-]+)\s*:\s*([^;{}]+)[;}]/g)) {
    const key = `css.properties.${property}`;
    if (!entry(key)?.__compat) continue;
    features.set(key, versions(key));
    for (const word of value.match(/[a-z-]+/g) ?? []) {
      if (entry(`${key}.${word}`)?.__compat) features.set(`${key}.${word}`, versions(`${key}.${word}`));
    }
  }
}

// Every feature the page relies on: {key: {engine: version}}.
export async function features() {
  const found = new Map();
  const policy = "http.headers.Content-Security-Policy";
  for (const key of [`${policy}.meta-element-support`, ...DIRECTIVES.map((d) => `${policy}.${d}`),
    ...KEYWORDS.map(([directive, keyword]) => `${policy}.${directive}.${keyword}`)]) {
    if (!entry(key)?.__compat) throw new Error(`${key} is not in browser-compat-data`);
    found.set(key, versions(key));
  }
  const files = await readdir(SOURCE);
  const texts = Object.fromEntries(
    await Promise.all(files.map(async (name) => [name, await readFile(SOURCE + name, "utf8")])));
  const own = new Set();
  for (const [name, text] of Object.entries(texts)) {
    if (!name.endsWith(".js")) continue;
    for (const [, defined] of text.matchAll(/^\s*(?:async\s+)?(?:static\s+)?([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*\{/gm)) own.add(defined);
    for (const [, defined] of text.matchAll(/\bthis\.([A-Za-z_$][\w$]*)\s*=/g)) own.add(defined);
    for (const [, defined] of text.matchAll(/\bfunction\s+([A-Za-z_$][\w$]*)/g)) own.add(defined);
    // what the program's module exports is the program's
    for (const [, defined] of text.matchAll(/\bexports\.([A-Za-z_$][\w$]*)/g)) own.add(defined);
  }
  for (const [name, text] of Object.entries(texts)) {
    if (name.endsWith(".js")) scripts(text, found, own);
    else if (name.endsWith(".html")) markup(text, found);
    else if (name.endsWith(".css")) style(text, found);
  }
  for (const key of Object.keys(OPTIONAL)) found.delete(key);
  return found;
}

// Each engine's minimum, with the features that set it.
export async function minimum() {
  const found = await features();
  const result = {};
  for (const engine of Object.keys(ENGINES)) {
    let oldest = [0];
    let setBy = [];
    for (const [key, version] of found) {
      const difference = compare(version[engine], oldest);
      if (difference > 0) [oldest, setBy] = [version[engine], [key]];
      else if (difference === 0) setBy.push(key);
    }
    result[engine] = { version: show(oldest), setBy };
  }
  return result;
}

// esbuild's target: the same minimum.
export async function target() {
  return Object.entries(await minimum()).map(([engine, { version }]) => `${engine}${version}`);
}

// The sentence the READMEs state it in.
export function stated(result) {
  return Object.entries(ENGINES).map(([engine, name]) => `${name} ${result[engine].version}`).join(", ");
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const result = await minimum();
  console.log(stated(result));
  for (const [engine, { version, setBy }] of Object.entries(result)) {
    console.log(`${ENGINES[engine]} ${version}: ${setBy.join(", ")}`);
  }
}
