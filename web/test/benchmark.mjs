// How long the page takes to show the program's first prompt, beside a
// static page of the same size that shows the same prompt in the same
// markup, in the same browser: a measurement, not a test: it checks
// nothing, and no test fails on its figures.
//
//   node benchmark.mjs chromium|firefox|webkit EXECUTABLE tynnyri.html
//
// The static page is the page as it stands at its first prompt, without
// its script, and padded with a comment to the page's own length: the
// difference between the two is the program's own cost, not the file's.
// The page's own clock tells when the prompt showed (performance.now(),
// whose origin is the navigation's start): at the first animation frame
// whose console has it, or at the page's first contentful paint if that is
// later, as nothing shows before it.
//
// A first visit (cold): each load in a browser context of its own, which
// keeps nothing from the loads before it. Beside it, a visit again (warm):
// each load in a new tab of one context, which may reuse what the browser
// kept from the loads before it, as compiled code. WebKit's driver opens
// each load in a new window of one session, so its figures are both warm.
// The two pages take turns, nine times each; the medians are printed.
// Last, once each: the time from a paste of ten million digits as the
// radius (and 3 as the height) to the volume, which must be right, beside
// the same for a plain 2 and 3.

import { randomBytes } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { puppeteerBrowser } from "./puppeteer.mjs";
import { webkitBrowser } from "./webkit.mjs";

const RUNS = 9;
// The program's texts, from the table the tests read. The console shows a
// line without the spaces it ends with, and the volume on the label's line.
const TEXTS = JSON.parse(await readFile(new URL("../../tests/texts.json", import.meta.url), "utf8"));
const PROMPT = TEXTS.radius_prompt.trimEnd();
const LABEL = TEXTS.volume_label.slice(TEXTS.volume_label.lastIndexOf("\n") + 1);
const [kind, executablePath, page] = process.argv.slice(2);

// Notes, in each page, the time of the first frame whose console shows the
// prompt. It comes before the page's policy, which so leaves it be.
const clock =
  "<script>(function look(){var c=document.getElementById('console');" +
  `if(c&&c.textContent.indexOf(${JSON.stringify(PROMPT)})>=0)window.promptShown=performance.now();` +
  "else requestAnimationFrame(look)})()</script>";
const withClock = (html) => {
  const timed = html.replace('<meta charset="utf-8">', (charset) => charset + clock);
  if (timed === html) throw new Error('a page with no <meta charset="utf-8"> to put the clock after');
  return timed;
};

const folder = await mkdtemp(join(tmpdir(), "tynnyri-benchmark-"));
const files = { static: join(folder, "static.html"), page: join(folder, "tynnyri.html") };
const original = await readFile(page, "utf8");
await writeFile(files.page, withClock(original));

const browser = await (kind === "webkit" ? webkitBrowser : puppeteerBrowser)(kind, executablePath);
const there = (prompt) => document.getElementById("console")?.textContent.includes(prompt);
const shown = () =>
  typeof window.promptShown === "number" && performance.getEntriesByName("first-contentful-paint").length > 0;
const shownAt = () =>
  Math.max(window.promptShown, performance.getEntriesByName("first-contentful-paint")[0].startTime);

// The static page: the page's markup at its first prompt, scripts left out.
await browser.open({ url: pathToFileURL(page).href, width: 1024, height: 768, fresh: true });
await browser.until(there, PROMPT);
const markup = await browser.evaluate(() => {
  const copy = document.documentElement.cloneNode(true);
  for (const script of copy.querySelectorAll("script:not([type])")) script.remove();
  return `<!DOCTYPE html>\n${copy.outerHTML}`;
});
const unpadded = withClock(markup);
const padding = Buffer.byteLength(withClock(original)) - Buffer.byteLength(unpadded) - "<!---->".length;
const filler = randomBytes(Math.max(padding, 0)).toString("base64").slice(0, Math.max(padding, 0));
await writeFile(files.static, unpadded.replace("</body>", `<!--${filler}--></body>`));

const times = { cold: { static: [], page: [] }, warm: { static: [], page: [] } };
for (const visit of ["cold", "warm"]) {
  for (let run = 0; run < RUNS; run++) {
    for (const name of ["static", "page"]) {
      const url = pathToFileURL(files[name]).href;
      await browser.open({ url, width: 1024, height: 768, fresh: visit === "cold" });
      await browser.until(shown);
      times[visit][name].push(await browser.evaluate(shownAt));
    }
  }
}
// A paste of millions of digits as the radius, beside a plain answer: the
// time from the paste until the volume shows, which must be right.
const PASTED = 10_000_000;
const answer = (zeros) => {
  const text = `${"0".repeat(zeros)}2\n3\n`;
  const data = new DataTransfer();
  data.setData("text/plain", text);
  const event = new ClipboardEvent("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: data });
  window.pastedAt = performance.now();
  document.querySelector("#typing input").dispatchEvent(event);
};
const answered = (label) => document.getElementById("console").textContent.includes(label);
const pasteTimes = {};
for (const [what, zeros] of [["plain", 0], ["paste", PASTED]]) {
  await browser.open({ url: pathToFileURL(files.page).href, width: 1024, height: 768 });
  await browser.until(there, PROMPT);
  await browser.evaluate(answer, zeros);
  await browser.until(answered, LABEL);
  const [elapsed, volume] = await browser.evaluate(
    (label) => [
      performance.now() - window.pastedAt,
      document.getElementById("console").textContent.split(label).pop().split(/\s/)[0],
    ],
    LABEL,
  );
  if (volume !== "37.6991") throw new Error(`${what}: the volume ${volume}, not 37.6991`);
  pasteTimes[what] = elapsed;
}
await browser.close();
const sizes = await Promise.all([files.page, files.static].map((file) => readFile(file)));
await rm(folder, { recursive: true, force: true });

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
console.log(`${kind}, median of ${RUNS}; the page ${sizes[0].length} B, the static page ${sizes[1].length} B`);
for (const [visit, what] of [
  ["cold", kind === "webkit" ? "first visit (a new window: warm)" : "first visit (a new context)"],
  ["warm", "again (a new tab)"],
]) {
  const [pageTime, staticTime] = [median(times[visit].page), median(times[visit].static)];
  console.log(
    `  ${what}: first prompt ${pageTime.toFixed(0)} ms, static page ${staticTime.toFixed(0)} ms, ` +
      `${(pageTime / staticTime).toFixed(2)}x`,
  );
}
console.log(
  `  a paste of ${PASTED} digits and 3 answered in ${pasteTimes.paste.toFixed(0)} ms, ` +
    `2 and 3 in ${pasteTimes.plain.toFixed(0)} ms`,
);
