// Drives a page in a real browser for the tests in Python, which send one
// command a line, in JSON, on standard input, and read one answer a line on
// standard output. Debian's own browsers are used, never one downloaded:
// Chromium over the DevTools protocol and Firefox ESR over WebDriver BiDi,
// both through puppeteer-core; WebKitGTK's MiniBrowser over W3C WebDriver,
// through WebKitWebDriver, on an X server of its own (Xvfb).
//
//   node bridge.mjs chromium|firefox|webkit EXECUTABLE

import { createInterface } from "node:readline";
import { puppeteerBrowser } from "./puppeteer.mjs";
import { webkitBrowser } from "./webkit.mjs";

const [kind, executablePath] = process.argv.slice(2);

// What the page shows and records, read in the page itself: the console's
// text with the line being typed, the cursor after it, whether the program
// waits for a line, and how it ended ("stopped", an exit status, or null
// while it runs).
function screen() {
  const console = document.getElementById("console");
  const typing = document.getElementById("typing");
  let text = "";
  for (const node of console.childNodes) if (node.nodeType === Node.TEXT_NODE) text += node.data;
  if (!typing.hidden) text += typing.elements.line.value;
  const rows = text.split("\n");
  return {
    rows,
    x: rows[rows.length - 1].length,
    y: rows.length - 1,
    reading: "reading" in console.dataset,
    exitStatus: document.getElementById("status").dataset.exitStatus ?? null,
  };
}

// What stands out of the page sideways, what has the keyboard's focus, and
// what a screen reader and a phone's keyboard are told.
function layout() {
  const console = document.getElementById("console");
  const field = document.getElementById("typing").elements.line;
  const active = document.activeElement;
  return {
    scrollWidth: document.documentElement.scrollWidth,
    clientWidth: document.documentElement.clientWidth,
    focused: active === field ? "line" : active?.id || active?.tagName,
    language: document.documentElement.lang,
    console: { lang: console.lang, role: console.getAttribute("role"), text: console.textContent },
    field: Object.fromEntries(
      ["aria-label", "enterkeyhint", "autocapitalize", "autocomplete", "autocorrect", "spellcheck", "inputmode"].map(
        (name) => [name, field.getAttribute(name)],
      ),
    ),
    controls: [...document.querySelectorAll("#controls button")].map((button) => ({
      id: button.id,
      visible: button.getClientRects().length > 0,
    })),
    consoleBackground: getComputedStyle(console).backgroundColor,
    fieldFontSize: getComputedStyle(field).fontSize,
    violations: globalThis.violations ?? null,
  };
}

// Text pasted from the clipboard into the field. Firefox gives an event made
// by a page an empty clipboard, whatever it is made with, so the event's
// own clipboard is set on it.
function paste(text) {
  const clipboardData = new DataTransfer();
  clipboardData.setData("text/plain", text);
  const event = new ClipboardEvent("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: clipboardData });
  document.getElementById("typing").elements.line.dispatchEvent(event);
}

function select(start, end) {
  document.getElementById("typing").elements.line.setSelectionRange(start, end);
}

// The console's text selected, as with the mouse: the field has lost the
// focus.
function selectConsole() {
  document.activeElement?.blur();
  const range = document.createRange();
  range.selectNodeContents(document.getElementById("console").firstChild);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

// Text committed into the focused field through the browser's editing, with
// no key event, as an on-screen keyboard or dictation commits it.
function commitText(text) {
  document.execCommand("insertText", false, text);
}

// Every report of the page's security policy that something was refused,
// from before the page's own script runs where the browser allows that.
function collectViolations() {
  if (globalThis.violations) return;
  globalThis.violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    globalThis.violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
  });
}

// What each copy that the browser makes takes: the selection in the field,
// or in the page, as the copy happens.
function collectCopies() {
  if (globalThis.copies) return;
  globalThis.copies = [];
  document.addEventListener(
    "copy",
    () => {
      const field = document.activeElement;
      globalThis.copies.push(
        field instanceof HTMLInputElement
          ? field.value.slice(field.selectionStart, field.selectionEnd)
          : String(getSelection()),
      );
    },
    true,
  );
}

// A script inside the page that tries to reach url: a fetch, an image and a
// form posted; what each came to, as far as the page can tell.
async function reachOut(url) {
  const outcome = {};
  try {
    await fetch(`${url}/fetch`, { method: "POST", body: "1" });
    outcome.fetch = "answered";
  } catch (error) {
    outcome.fetch = "refused";
  }
  outcome.image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("refused");
    image.src = `${url}/image.png`;
  });
  const form = document.createElement("form");
  form.method = "post";
  form.action = `${url}/form`;
  form.target = "_blank";
  document.body.append(form);
  try {
    form.submit();
  } catch {
    // Firefox throws where the policy refuses the post; the others don't.
  } finally {
    form.remove();
  }
  return outcome;
}

// What the page's own words are, as shown: the language, the title, each
// text and each accessible name by its name, the switch and the status line.
function words() {
  const marked = (attribute, read) =>
    Object.fromEntries(
      [...document.querySelectorAll(`[data-${attribute}]`)].map((element) => [
        element.dataset[attribute],
        read(element),
      ]),
    );
  const toggle = document.getElementById("language");
  return {
    language: document.documentElement.lang,
    title: document.title,
    texts: marked("text", (element) => element.textContent),
    labels: marked("label", (element) => element.getAttribute("aria-label")),
    finnishWords: [...document.querySelectorAll("[data-text] [lang]")].map(
      (element) => `${element.lang} ${element.textContent}`,
    ),
    toggle: { text: toggle.textContent, lang: toggle.lang },
    status: document.getElementById("status").textContent,
  };
}

// The languages a browser prefers, as the page asks for them.
function prefer(languages) {
  Object.defineProperty(Navigator.prototype, "languages", { get: () => languages });
  Object.defineProperty(Navigator.prototype, "language", { get: () => languages[0] });
}

function forget() {
  localStorage.clear();
}

function started() {
  return document.getElementById("status").textContent !== "";
}

// The page as an app: the manifest it links, the service worker that runs
// for it, once it is active, whether that worker is the one that serves the
// page's requests, and what it keeps. A page from a file has neither.
async function app() {
  const hosted = /^https?:$/.test(location.protocol);
  const registration = hosted ? await navigator.serviceWorker?.getRegistration() : null;
  return {
    manifest: document.querySelector('link[rel="manifest"]')?.getAttribute("href") ?? null,
    worker: registration?.active?.state ?? null,
    // what serves the page's requests: the registration's active worker,
    // or another one (in its state), or none
    controller: navigator.serviceWorker?.controller
      ? navigator.serviceWorker.controller === registration?.active
        ? "active"
        : navigator.serviceWorker.controller.state
      : null,
    caches: hosted && globalThis.caches ? await caches.keys() : [],
    build: document.querySelector('meta[name="tynnyri-build"]')?.content ?? null,
  };
}

// The page's service workers, followed by their own events from the page's
// open: each worker the page meets, in order, from the one that serves it
// and its registration's to each new one that the registration's
// updatefound brings in; and how often the worker that serves the page
// changed (controllerchange). The registration is the one found now, or,
// on a first visit, the one that ready gives once it has an active worker,
// whose worker is met then as well: a registration found while the page's
// own registering of it is under way may not yet know its first worker.
// until(holds) resolves with what holds() gives once it gives anything but
// undefined, tried again at each of those events, and rejects with what it
// throws; patience milliseconds is its last resort. A page from a file has
// no service workers.
function followWorkers(patience) {
  if (globalThis.workers || !navigator.serviceWorker || !/^https?:$/.test(location.protocol)) return;
  const container = navigator.serviceWorker;
  const met = [];
  let registration = null;
  let changes = 0;
  let waiting = [];
  const wake = () => {
    for (const check of waiting.splice(0)) check();
  };
  const meet = (worker) => {
    if (!worker || met.includes(worker)) return;
    met.push(worker);
    worker.addEventListener("statechange", wake);
    wake();
  };
  const watch = (found) => {
    if (registration || !found) return;
    registration = found;
    found.addEventListener("updatefound", () => meet(found.installing));
    for (const worker of [found.active, found.waiting, found.installing]) meet(worker);
    wake();
  };
  container.addEventListener("controllerchange", () => {
    changes++;
    meet(container.controller);
    wake();
  });
  meet(container.controller);
  container.getRegistration().then(watch, () => {});
  container.ready.then((found) => {
    watch(found);
    meet(found.active);
  });
  const until = (holds, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting = waiting.filter((other) => other !== check);
        reject(new Error(`waited ${patience / 1000} s in vain for ${what}`));
      }, patience);
      const check = () => {
        let result;
        try {
          result = holds();
        } catch (error) {
          clearTimeout(timer);
          reject(error);
          return;
        }
        if (result === undefined) waiting.push(check);
        else {
          clearTimeout(timer);
          resolve(result);
        }
      };
      check();
    });
  globalThis.workers = {
    met: () => met.length,
    changes: () => changes,
    until,
    // A check for a new worker, as the page's registration.update() makes
    // it: the number of the newest worker after it, one the page had not
    // met before the first `after`.
    async update(after) {
      await until(() => registration ?? undefined, "the page's registration");
      let done = false;
      let failed = null;
      registration.update().then(
        () => {
          done = true;
          wake();
        },
        (error) => {
          failed = error;
          wake();
        },
      );
      return until(() => {
        if (failed) throw failed;
        const newest = registration.installing ?? registration.waiting ?? registration.active;
        meet(newest);
        if (met.indexOf(newest) >= after) return met.indexOf(newest);
        if (done) throw new Error("the check found no new worker");
      }, "the check for a new worker");
    },
    // Waits for the worker of that number to come to the state named, or
    // past it; one that turns redundant on the way fails the wait. Its
    // state, then.
    reach(number, state) {
      const order = ["parsed", "installing", "installed", "activating", "activated"];
      return until(() => {
        const worker = met[number];
        if (!worker) return undefined;
        if (worker.state === state) return state;
        if (worker.state === "redundant") throw new Error(`worker ${number} turned redundant`);
        if (state !== "redundant" && order.indexOf(worker.state) > order.indexOf(state)) return worker.state;
      }, `worker ${number} to be ${state}`).catch(async (error) => {
        const now = await container.getRegistration();
        const states = ["installing", "waiting", "active"].map((role) => `${role} ${now?.[role]?.state ?? "none"}`);
        const it = met[number]?.state ?? "not met";
        throw new Error(`${error.message}: it is ${it}; the registration has ${states.join(", ")}`);
      });
    },
    // Waits for the worker that serves the page to have changed so often.
    changed(times) {
      return until(() => (changes >= times ? changes : undefined), `${times} changes of the page's worker`);
    },
  };
}

// What a page of the host gets for each address, as a script in it fetches
// it (through the service worker that controls the page, if any): its
// status, and the SHA-256 of its body, in base64.
async function fetched(urls) {
  const files = {};
  for (const url of urls) {
    try {
      const response = await fetch(url);
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()));
      files[url] = { status: response.status, sha256: btoa(String.fromCharCode(...digest)) };
    } catch (error) {
      files[url] = { error: String(error) };
    }
  }
  return { controlled: Boolean(navigator.serviceWorker.controller), files };
}

// Another app's offline copy, kept as any app keeps one: a text at url in a
// cache of its own.
async function keepCache(cache, url, text) {
  await (await caches.open(cache)).put(url, new Response(text));
}

async function cached(cache, url) {
  const response = await caches.match(url, { cacheName: cache });
  return { text: response ? await response.text() : null };
}

// The longest a wait for the page may take: 30 s, scaled as the tests' own
// waits are where they run slower (TYNNYRI_SLOW).
const patience = 30000 * Number(process.env.TYNNYRI_SLOW || 1);
const browser = await (kind === "webkit" ? webkitBrowser : puppeteerBrowser)(kind, executablePath, patience);

const commands = {
  // languages: those the browser prefers, set before the page's script
  // runs; an engine whose driver can't run a script that early refuses.
  // beside: in a new tab, the one before it kept open behind it.
  async open({ url, width, height, phone, languages, beside }) {
    const preload = languages
      ? `(${collectViolations})(); (${collectCopies})(); (${prefer})(${JSON.stringify(languages)});`
      : `(${collectViolations})(); (${collectCopies})();`;
    await browser.open({ url, width, height, phone, languages, preload, beside });
    // where there was no preloading
    await browser.evaluate(collectViolations);
    await browser.evaluate(collectCopies);
    await browser.evaluate(followWorkers, patience);
    await browser.until(started);
    return {};
  },
  reachOut: async ({ url }) => ({ outcome: await browser.evaluate(reachOut, url) }),
  screen: () => browser.evaluate(screen),
  layout: () => browser.evaluate(layout),
  words: () => browser.evaluate(words),
  forget: () => browser.evaluate(forget),
  type: ({ text }) => browser.type(text),
  // A key with modifiers, such as "Control+d".
  press: ({ key }) => browser.press(key),
  paste: ({ text }) => browser.evaluate(paste, text),
  select: ({ start, end }) => browser.evaluate(select, start, end),
  selectConsole: () => browser.evaluate(selectConsole),
  commit: ({ text }) => (browser.commit ? browser.commit(text) : browser.evaluate(commitText, text)),
  compose: ({ steps, commit }) => {
    if (!browser.compose) throw new Error(`${kind} can't be driven to compose text`);
    return browser.compose(steps, commit);
  },
  tap: ({ selector }) => browser.tap(selector),
  click: ({ selector }) => browser.click(selector),
  requests: async () => ({ requests: await browser.requests() }),
  copies: async () => ({ copies: await browser.evaluate(() => globalThis.copies) }),
  screenshot: ({ path }) => browser.screenshot(path),
  app: () => browser.evaluate(app),
  // The page's service workers, as its own events tell of them.
  workers: () => browser.evaluate(() => ({ met: globalThis.workers.met(), changes: globalThis.workers.changes() })),
  update: async ({ after }) => ({
    worker: await browser.evaluate((after) => globalThis.workers.update(after), after),
  }),
  awaitWorker: async ({ worker, state }) => ({
    state: await browser.evaluate((worker, state) => globalThis.workers.reach(worker, state), worker, state),
  }),
  awaitChanges: async ({ times }) => {
    await browser.evaluate((times) => globalThis.workers.changed(times), times);
  },
  // A plain page, not the program's: a page of a host's, another app's.
  visit: async ({ url, beside }) => {
    await browser.open({ url, width: 1024, height: 768, beside });
  },
  // Closes the tab, and goes back to the one it was opened beside.
  back: () => browser.back(),
  fetched: async ({ urls }) => ({
    ...(await browser.evaluate(fetched, urls)),
    // where the driver sees it: what the page got, since it was opened,
    // and whether its service worker answered it
    ...(browser.answers ? { answers: browser.answers() } : {}),
  }),
  keepCache: async ({ cache, url, text }) => {
    await browser.evaluate(keepCache, cache, url, text);
  },
  cached: ({ cache, url }) => browser.evaluate(cached, cache, url),
  logged: async () => {
    if (!browser.logged) throw new Error(`${kind}'s driver can't read the browser's console`);
    return { messages: browser.logged() };
  },
  installability: async () => {
    if (!browser.installability) throw new Error(`only Chromium tells whether a page is installable`);
    return browser.installability();
  },
};

for await (const line of createInterface({ input: process.stdin })) {
  const { command, ...args } = JSON.parse(line);
  let answer;
  try {
    answer = { ok: true, ...((await commands[command](args)) ?? {}) };
  } catch (error) {
    answer = { ok: false, error: String(error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
