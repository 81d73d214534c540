// The browsers the documents name are the ones the page needs: the oldest
// version of each engine with every feature the page relies on, worked out
// from MDN's browser-compat-data (browser-support.mjs), which the page's
// build also targets.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";
import { ENGINES, minimum } from "../browser-support.mjs";

const STATED = /Chrome\s+(?:and|ja)\s+Edge\s+(\d+),\s+Firefox\s+(\d+),\s+Safari\s+([\d.]+)/g;
const DOCUMENTS = ["../README.md", "../README.fi.md", "README.md"];

test("the documents state the browsers the page needs", async () => {
  const computed = await minimum();
  const needed = Object.keys(ENGINES).map((engine) => computed[engine].version);
  const why = Object.entries(computed)
    .map(([engine, { version, setBy }]) => `${ENGINES[engine]} ${version}, for ${setBy.join(", ")}`)
    .join("; ");
  for (const document of DOCUMENTS) {
    const text = await readFile(new URL(`../${document}`, import.meta.url), "utf8");
    const stated = [...text.matchAll(STATED)].map((match) => match.slice(1));
    assert.ok(stated.length, `${document} states the browsers the page needs`);
    for (const versions of stated) {
      assert.deepEqual(versions, needed, `${document} states ${versions.join(", ")}; the page needs ${why}`);
    }
  }
});
