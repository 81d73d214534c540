// How long the page takes to show the program's first prompt, beside how
// long a blank page takes to load, in the same browser, one after the
// other in one tab, seven times each: the medians, in milliseconds by the
// wall clock, from asking for the page until what is waited for is there
// (polled every 5 ms). A measurement, not a test: it checks nothing.
//
//   node benchmark.mjs chromium|firefox|webkit EXECUTABLE tynnyri.html

import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { puppeteerBrowser } from "./puppeteer.mjs";
import { webkitBrowser } from "./webkit.mjs";

const RUNS = 7;
const [kind, executablePath, page] = process.argv.slice(2);
const folder = await mkdtemp(join(tmpdir(), "tynnyri-benchmark-"));
const blank = join(folder, "blank.html");
await writeFile(blank, '<!DOCTYPE html><html lang="en"><title>blank</title><link rel="icon" href="data:,">');

const browser = await (kind === "webkit" ? webkitBrowser : puppeteerBrowser)(kind, executablePath);
const there = {
  page: () => document.getElementById("console")?.textContent.includes(" Anna sade:"),
  blank: () => document.readyState === "complete",
};
const times = { page: [], blank: [] };
await browser.open({ url: pathToFileURL(blank).href, width: 1024, height: 768 });
for (let run = 0; run < RUNS; run++) {
  for (const [name, file] of [["blank", blank], ["page", resolve(page)]]) {
    const start = performance.now();
    await browser.navigate(pathToFileURL(file).href);
    await browser.until(there[name]);
    times[name].push(performance.now() - start);
  }
}
await browser.close();
await rm(folder, { recursive: true, force: true });

const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
const [pageTime, blankTime] = [median(times.page), median(times.blank)];
console.log(
  `${kind}: first prompt ${pageTime.toFixed(0)} ms, blank page ${blankTime.toFixed(0)} ms, ` +
    `${(pageTime / blankTime).toFixed(2)}x (median of ${RUNS})`,
);
