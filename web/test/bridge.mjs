// Drives a page in a real browser for the tests in Python, which send one
// command a line, in JSON, on standard input, and read one answer a line on
// standard output. Debian's own browsers are used, never one downloaded:
// Chromium over the DevTools protocol, Firefox ESR over WebDriver BiDi.
//
//   node bridge.mjs chromium|firefox EXECUTABLE

import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";

const [kind, executablePath] = process.argv.slice(2);
const profile = await mkdtemp(join(tmpdir(), "tynnyri-browser-"));
const browser = await puppeteer.launch(
  kind === "firefox"
    ? {
        browser: "firefox",
        executablePath,
        userDataDir: profile,
        headless: true,
      }
    : {
        executablePath,
        userDataDir: profile,
        headless: true,
        // This machine has no network: nothing of the browser's own may try.
        args: [
          "--no-sandbox",
          "--disable-gpu",
          "--disable-quic",
          "--no-first-run",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
        ],
      },
);

let page = null;
let requests = [];

const commands = {
  async open({ url, width, height }) {
    await page?.close();
    requests = [];
    page = await browser.newPage();
    page.on("request", (request) => requests.push(request.url()));
    await page.setViewport({ width, height });
    await page.goto(url);
    await page.waitForFunction(() => globalThis.tynnyri?.terminal);
    return {};
  },
  // What the terminal shows, from its buffer, and the cursor; and the page's
  // status line.
  screen: () =>
    page.evaluate(() => {
      const { terminal } = globalThis.tynnyri;
      const buffer = terminal.buffer.active;
      const rows = [];
      for (let y = 0; y < terminal.rows; y++) {
        rows.push(buffer.getLine(buffer.viewportY + y)?.translateToString() ?? "");
      }
      return {
        rows,
        x: buffer.cursorX,
        y: buffer.cursorY + buffer.baseY - buffer.viewportY,
        status: document.getElementById("status").textContent,
      };
    }),
  type: ({ text }) => page.keyboard.type(text).then(() => ({})),
  // A key with modifiers, such as "Control+KeyD".
  async press({ key }) {
    const [name, ...modifiers] = key.split("+").reverse();
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    await page.keyboard.press(name);
    for (const modifier of modifiers) await page.keyboard.up(modifier);
    return {};
  },
  paste: ({ text }) =>
    page.evaluate((text) => globalThis.tynnyri.terminal.paste(text), text).then(() => ({})),
  click: ({ selector }) => page.click(selector).then(() => ({})),
  // What stands out of the page sideways, what has the keyboard's focus,
  // and what a screen reader is given: the languages and the terminal's
  // text as its accessibility tree holds it.
  layout: () =>
    page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
      focused: document.activeElement?.id || document.activeElement?.tagName,
      columns: globalThis.tynnyri.terminal.cols,
      language: document.documentElement.lang,
      terminalLanguage: document.getElementById("terminal").lang,
      accessibleText: [...document.querySelectorAll(".xterm-accessibility-tree > *")]
        .map((row) => row.textContent)
        .join("\n"),
    })),
  requests: () => ({ requests }),
  screenshot: ({ path }) => page.screenshot({ path }).then(() => ({})),
};

for await (const line of createInterface({ input: process.stdin })) {
  const { command, ...args } = JSON.parse(line);
  let answer;
  try {
    answer = { ok: true, ...(await commands[command](args)) };
  } catch (error) {
    answer = { ok: false, error: String(error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
await rm(profile, { recursive: true, force: true });
