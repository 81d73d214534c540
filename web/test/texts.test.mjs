// The page's two languages have the same texts: each name in both tables,
// none empty, each with the same blanks to fill in.

import assert from "node:assert/strict";
import { test } from "node:test";
import { OTHER, TEXTS } from "../src/texts.js";

const blanks = (text) => [...text.matchAll(/{(\w+)}/g)].map((found) => found[1]).sort();

test("every text is in both languages", () => {
  for (const [language, other] of Object.entries(OTHER)) {
    const missing = Object.keys(TEXTS[other]).filter((name) => !(name in TEXTS[language]));
    assert.deepEqual(missing, [], `${language} lacks texts that ${other} has`);
  }
});

test("no text is empty, and each has the same blanks in both", () => {
  for (const name of Object.keys(TEXTS.en)) {
    assert.ok(TEXTS.en[name].trim() && TEXTS.fi[name]?.trim(), `${name} is empty`);
    assert.deepEqual(blanks(TEXTS.fi[name]), blanks(TEXTS.en[name]), name);
  }
});
