// Chromium over the DevTools protocol, Firefox ESR over WebDriver BiDi,
// through puppeteer-core.

import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

// A phone: a narrow screen, touch, and a phone's browser's user agent.
const PHONE = { deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PHONE_AGENT =
  "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Mobile Safari/537.36";

export async function puppeteerBrowser(kind, executablePath, patience = 30000) {
  const profile = await mkdtemp(join(tmpdir(), "tynnyri-browser-"));
  // A script's promise, such as a wait for the page's events, may take as
  // long as any other wait, which gives up first.
  const protocolTimeout = 2 * patience;
  const browser = await puppeteer.launch(
    kind === "firefox"
      ? {
          browser: "firefox",
          executablePath,
          userDataDir: profile,
          headless: true,
          timeout: patience,
          protocolTimeout,
        }
      : {
          executablePath,
          userDataDir: profile,
          headless: true,
          timeout: patience,
          protocolTimeout,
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
  let context = null; // a fresh load's own browser context
  let requests = [];
  let answers = []; // each response, and whether a service worker gave it
  let logged = []; // what the page wrote to the browser's console, and its errors
  let session = null; // Chromium's DevTools session, for what only it can send
  const behind = []; // the tabs opened beside, each with its session, the last one on top

  // An Android keyboard's key event for a key it handles itself.
  const keyCode229 = async (type) =>
    session.send("Input.dispatchKeyEvent", {
      type,
      key: "Unidentified",
      windowsVirtualKeyCode: 229,
      nativeVirtualKeyCode: 229,
    });

  const driver = {
    // fresh: in a browser context of its own, with nothing kept from the
    // loads before it (caches, compiled code), as on a first visit. beside:
    // in a new tab, the one before kept open behind it, for back().
    async open({ url, width, height, phone, preload, fresh, beside }) {
      if (beside) {
        behind.push({ page, session });
      } else {
        for (const tab of behind.splice(0)) await tab.page.close();
        await page?.close();
        await context?.close();
        context = fresh ? await browser.createBrowserContext() : null;
      }
      requests = [];
      answers = [];
      logged = [];
      page = await (context ?? browser).newPage();
      page.setDefaultTimeout(patience);
      page.on("request", (request) => requests.push(request.url()));
      page.on("response", (response) =>
        answers.push({ url: response.url(), fromWorker: response.fromServiceWorker() }),
      );
      page.on("console", (message) => logged.push(`${message.type()}: ${message.text()}`));
      page.on("pageerror", (error) => logged.push(`error: ${error.message}`));
      // Only Chromium emulates a phone; Firefox gets the phone's width.
      const asPhone = phone && kind === "chromium";
      if (asPhone) await page.setUserAgent(PHONE_AGENT);
      await page.setViewport({ width, height, ...(asPhone ? PHONE : {}) });
      session = kind === "chromium" ? await page.createCDPSession() : null;
      if (preload) await page.evaluateOnNewDocument(preload);
      await page.goto(url);
    },
    // Another page in the same tab, once it has loaded.
    navigate: (url) => page.goto(url),
    // Closes the tab, and brings back the one it was opened beside; what it
    // requested and logged are no longer recorded.
    async back() {
      await page.close();
      ({ page, session } = behind.pop());
      await page.bringToFront();
    },
    // Waits for the predicate to hold, patience milliseconds at the most.
    until: (predicate, ...args) =>
      page.waitForFunction(predicate, { polling: 5, timeout: patience }, ...args).catch((error) => {
        throw new Error(`waited ${patience / 1000} s in vain for ${predicate.name}: ${error.message}`);
      }),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    type: (text) => page.keyboard.type(text),
    async press(key) {
      const [name, ...modifiers] = key.split("+").reverse();
      for (const modifier of modifiers) await page.keyboard.down(modifier);
      await page.keyboard.press(name);
      for (const modifier of modifiers) await page.keyboard.up(modifier);
    },
    tap: (selector) => page.tap(selector),
    click: (selector) => page.click(selector),
    requests: () => requests,
    // Only Chromium's protocol tells what a service worker answered.
    answers: kind === "chromium" ? () => answers : undefined,
    logged: () => logged,
    screenshot: (path) => page.screenshot({ path }),
    close: async () => {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
  if (kind === "chromium") {
    // What Chromium's own test for installing a web app finds wrong, and the
    // manifest as it parsed it, with its address and each icon's. A page
    // that has just pointed its link at another manifest is not known to
    // Chromium by it at once: so Chromium is asked until it has read the
    // manifest that the page links, for patience at the most, and is then
    // asked what keeps the page from being installed.
    driver.installability = async () => {
      const linked = await page.evaluate(() => document.querySelector('link[rel="manifest"]')?.href ?? "");
      let read;
      for (const deadline = Date.now() + patience; ; ) {
        read = await session.send("Page.getAppManifest");
        if (!linked || (read.url === linked && read.data) || Date.now() > deadline) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return {
        errors: (await session.send("Page.getInstallabilityErrors")).installabilityErrors,
        address: read.url,
        manifest: read.manifest,
      };
    };
    // Text committed by the browser's input method, as an on-screen
    // keyboard commits it: no key event for it.
    driver.commit = (text) => session.send("Input.insertText", { text });
    // A word composed as Android's keyboards compose it: each step shows
    // the word so far, underlined, after a key event with keyCode 229; a
    // shorter step is a Backspace inside the word.
    driver.compose = async (steps, commit) => {
      for (const text of steps) {
        await keyCode229("rawKeyDown");
        await session.send("Input.imeSetComposition", {
          text,
          selectionStart: text.length,
          selectionEnd: text.length,
        });
        await keyCode229("keyUp");
      }
      await session.send("Input.insertText", { text: commit });
    };
  }
  return driver;
}
