// WebKitGTK's MiniBrowser, the engine of Safari, over W3C WebDriver: Debian's
// WebKitWebDriver starts it, on an X server of its own (Xvfb), as the
// browser has no headless mode. Plain HTTP, with Node's own fetch.

import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { createServer } from "node:net";

// WebDriver's codes for the keys the tests press.
const KEYS = { Enter: "\uE007", Backspace: "\uE003", Tab: "\uE004", Control: "\uE009", Shift: "\uE008", Meta: "\uE03D" };

const freePort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts Xvfb on a free display, which it names on the file descriptor
// given; resolves with the display.
function startX(children) {
  return new Promise((resolve, reject) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    children.push(x);
    x.on("error", reject);
    x.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
    let named = "";
    x.stdio[3].on("data", (data) => {
      named += data;
      if (named.includes("\n")) resolve(`:${named.trim()}`);
    });
  });
}

export async function webkitBrowser(kind, miniBrowser, patience = 30000) {
  const children = [];
  const display = await startX(children);
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display },
    stdio: "ignore",
  });
  children.push(driverProcess);
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`${value.error}: ${value.message}`);
    return value;
  }

  for (const deadline = Date.now() + patience; ; ) {
    try {
      if ((await call("GET", "/status")).ready) break;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await sleep(50);
  }
  const { sessionId } = await call("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
        // A script's promise, such as a wait for the page's events, may
        // take as long as any other wait, which gives up first.
        timeouts: { script: 2 * patience },
      },
    },
  });
  const session = (method, path, body) => call(method, `/session/${sessionId}${path}`, body);
  const evaluate = (fn, ...args) =>
    session("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments)`, args });
  const keys = (values) =>
    session("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: values.flatMap(([type, value]) => [{ type, value }]),
        },
      ],
    });
  const element = async (selector) =>
    Object.values(await session("POST", "/element", { using: "css selector", value: selector }))[0];
  const click = async (selector) => session("POST", `/element/${await element(selector)}/click`, {});
  const navigate = (url) => session("POST", "/url", { url });
  let current = await session("GET", "/window");
  const behind = []; // the windows opened beside, the last one on top

  return {
    // The page in a fresh window, as in a fresh tab: the last one closes,
    // or, beside, stays open behind it, for back().
    async open({ url, width, height, languages, beside }) {
      if (languages) throw new Error("WebDriver runs no script before the page's own");
      const { handle } = await session("POST", "/window/new", { type: "window" });
      if (beside) {
        behind.push(await session("GET", "/window"));
      } else {
        for (const window of behind.splice(0)) {
          await session("POST", "/window", { handle: window });
          await session("DELETE", "/window");
        }
        await session("POST", "/window", { handle: current });
        await session("DELETE", "/window");
      }
      current = handle;
      await session("POST", "/window", { handle });
      // MiniBrowser keeps a window at least about 450 pixels wide.
      await session("POST", "/window/rect", { width, height });
      await navigate(url);
    },
    // Another page in the same window, once it has loaded.
    navigate,
    // Closes the window, and goes back to the one it was opened beside.
    async back() {
      await session("DELETE", "/window");
      current = behind.pop();
      await session("POST", "/window", { handle: current });
    },
    // Waits for the predicate to hold, patience milliseconds at the most.
    async until(predicate, ...args) {
      const deadline = Date.now() + patience;
      while (!(await evaluate(predicate, ...args))) {
        if (Date.now() > deadline) throw new Error(`waited ${patience / 1000} s in vain for ${predicate.name}`);
        await sleep(5);
      }
    },
    evaluate,
    type: (text) => keys([...text].flatMap((c) => [["keyDown", c], ["keyUp", c]])),
    press(key) {
      const [name, ...modifiers] = key.split("+").reverse().map((k) => KEYS[k] ?? k);
      return keys([
        ...modifiers.map((m) => ["keyDown", m]),
        ["keyDown", name],
        ["keyUp", name],
        ...modifiers.map((m) => ["keyUp", m]),
      ]);
    },
    // WebDriver's click, where the engine has no touch to drive.
    tap: click,
    click,
    // WebDriver sees no requests: the page's own record of what it loaded.
    requests: () => evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name)),
    screenshot: async (path) => writeFile(path, Buffer.from(await session("GET", "/screenshot"), "base64")),
    async close() {
      await session("DELETE", "").catch(() => {});
      for (const child of children.reverse()) child.kill();
    },
  };
}
