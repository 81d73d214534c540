// How long the page takes to show the program's first prompt, beside a
// static page that shows the same prompt, in the same browser: a
// measurement, not a test: it checks nothing.
//
//   node benchmark.mjs chromium|firefox|webkit EXECUTABLE tynnyri.html
//
// A reader's first visit: each run opens the page in a fresh tab, and the
// page's own clock tells when the prompt showed (performance.now(), whose
// origin is the navigation's start): at the first animation frame whose
// console has it, or at the page's first contentful paint if that is later,
// as nothing shows before it. The two pages take turns, seven times each;
// the medians are printed.
//
// Then, as this benchmark measured before, for comparison: the page and a
// blank page one after the other in one tab, timed by the wall clock here
// from asking for the page until the prompt is there, or the blank page has
// loaded (polled every 5 ms).

import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { puppeteerBrowser } from "./puppeteer.mjs";
import { webkitBrowser } from "./webkit.mjs";

const RUNS = 7;
const PROMPT = " Anna sade:";
const [kind, executablePath, page] = process.argv.slice(2);

// Notes, in each page, the time of the first frame whose console shows the
// prompt. It comes before the page's policy, which so leaves it be.
const clock =
  "<script>(function look(){var c=document.getElementById('console');" +
  `if(c&&c.textContent.indexOf(${JSON.stringify(PROMPT)})>=0)window.promptShown=performance.now();` +
  "else requestAnimationFrame(look)})()</script>";
const folder = await mkdtemp(join(tmpdir(), "tynnyri-benchmark-"));
const files = {
  static: join(folder, "static.html"),
  page: join(folder, "tynnyri.html"),
  blank: join(folder, "blank.html"),
};
await writeFile(files.blank, '<!DOCTYPE html><html lang="en"><title>blank</title><link rel="icon" href="data:,">');
await writeFile(
  files.static,
  `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">${clock}<title>tynnyri</title>` +
    `<link rel="icon" href="data:,"></head><body><pre id="console">${PROMPT}  </pre></body></html>`,
);
const original = await readFile(page, "utf8");
const timed = original.replace('<meta charset="utf-8">', (charset) => charset + clock);
if (timed === original) throw new Error(`${page} has no <meta charset="utf-8"> to put the clock after`);
await writeFile(files.page, timed);

const browser = await (kind === "webkit" ? webkitBrowser : puppeteerBrowser)(kind, executablePath);
const shown = () =>
  typeof window.promptShown === "number" && performance.getEntriesByName("first-contentful-paint").length > 0;
const shownAt = () =>
  Math.max(window.promptShown, performance.getEntriesByName("first-contentful-paint")[0].startTime);
const there = {
  page: (prompt) => document.getElementById("console")?.textContent.includes(prompt),
  blank: () => document.readyState === "complete",
};
const firstVisit = { static: [], page: [] };
const sameTab = { blank: [], page: [] };
for (let run = 0; run < RUNS; run++) {
  for (const name of ["static", "page"]) {
    await browser.open({ url: pathToFileURL(files[name]).href, width: 1024, height: 768 });
    await browser.until(shown);
    firstVisit[name].push(await browser.evaluate(shownAt));
  }
}
for (let run = 0; run < RUNS; run++) {
  for (const name of ["blank", "page"]) {
    const start = performance.now();
    await browser.navigate(pathToFileURL(files[name]).href);
    await browser.until(there[name], PROMPT);
    sameTab[name].push(performance.now() - start);
  }
}
await browser.close();
await rm(folder, { recursive: true, force: true });

const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
const line = (what, times, other) => {
  const [pageTime, otherTime] = [median(times.page), median(times[other])];
  return (
    `${what}: first prompt ${pageTime.toFixed(0)} ms, ${other} page ${otherTime.toFixed(0)} ms, ` +
    `${(pageTime / otherTime).toFixed(2)}x`
  );
};
console.log(`${kind}, median of ${RUNS}`);
console.log(line("  first visit, fresh tab, page's clock", firstVisit, "static"));
console.log(line("  as measured before: one tab, wall clock", sameTab, "blank"));
