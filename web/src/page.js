// The page: the program in a console, run again on request, in the reader's
// language.

import { Console } from "./console.js";
import { apply, keep, preferred, text } from "./language.js";
import { Lines } from "./lines.js";
import { OTHER } from "./texts.js";
import { run, STOPPED } from "./wasi.js";

// The module, gzipped and in base64, is in the page itself. It is decoded
// here, which takes a first visit some 30 ms, and the browser unpacks it as
// it compiles it, away from the page's own work. (Fetched as a data: URL
// instead, it took a first visit's Chromium about 100 ms to arrive.)
async function compile() {
  const packed = atob(document.getElementById("module").textContent.trim());
  const bytes = new Uint8Array(packed.length);
  for (let i = 0; i < packed.length; i++) bytes[i] = packed.charCodeAt(i);
  const unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return WebAssembly.compileStreaming(new Response(unpacked, { headers: { "content-type": "application/wasm" } }));
}

// On a web host, the page is an app too: its manifest, in the page's
// language, lets a browser install it, and its service worker keeps it for
// use offline. Opened from a file, it is neither, and asks for nothing.
const HOSTED = location.protocol === "https:" || location.protocol === "http:";

function linkManifest(language) {
  if (!HOSTED) return;
  let link = document.querySelector('link[rel="manifest"]');
  if (!link) {
    link = document.createElement("link");
    link.rel = "manifest";
    document.head.append(link);
  }
  link.href = APP.manifests[language];
}

function keepForOffline() {
  // Browsers allow a service worker only to a secure page: over plain HTTP,
  // from any host but this machine, navigator.serviceWorker is missing, and
  // the page is not kept for use offline.
  if (!HOSTED || !navigator.serviceWorker) return;
  navigator.serviceWorker.register(APP.worker).catch((error) => {
    console.warn("tynnyri can't be kept for use offline:", error);
  });
}

function main() {
  // The module compiles while the page sets itself up and opens its console,
  // so that the first prompt needs no second layout of the page.
  let cannotRun = null; // why this browser can't compile it, if it can't
  const compiling = compile().catch((error) => {
    cannotRun = error;
  });
  const status = document.getElementById("status");
  const controls = document.getElementById("controls");
  const again = document.getElementById("again");
  const toggle = document.getElementById("language");
  let lines;
  const output = document.getElementById("console");
  const terminal = new Console(output, document.getElementById("typing"), {
    send: (text) => {
      delete output.dataset.reading;
      lines.send(text);
    },
    interrupt: () => lines.stop(),
  });

  // The page's words, and the status line's, follow the language.
  let language = preferred();
  let state = null; // what the status line says: a text's name, and its values
  const say = (...now) => {
    state = now;
    status.textContent = text(language, ...state);
  };
  const speak = () => {
    apply(language, toggle);
    linkManifest(language);
    terminal.label(text(language, "answer"));
    if (state) say(...state);
  };
  toggle.addEventListener("click", () => {
    language = OTHER[language];
    keep(language);
    speak();
  });
  speak();

  document.getElementById("end-input").addEventListener("click", () => {
    terminal.endInput();
    if (!terminal.closed) terminal.field.focus();
  });
  document.getElementById("stop").addEventListener("click", () => terminal.stop());

  // How the run ended is also in the status line's data-exit-status: the
  // exit status, "stopped", or "error" when the module trapped or the page
  // could not run it; none while it runs. While the program waits for a
  // line, with none typed ahead, the console has data-reading.
  async function start() {
    again.hidden = true;
    controls.hidden = false;
    delete status.dataset.exitStatus;
    say("running");
    lines = new Lines();
    terminal.open();
    let ended;
    try {
      const module = await compiling;
      if (!module) throw cannotRun;
      ended = await run(module, {
        write: (bytes) => terminal.write(bytes),
        read: (capacity) => lines.read(capacity),
        wait: () => {
          output.dataset.reading = "";
          return lines.wait();
        },
      });
    } catch (error) {
      console.error("tynnyri stopped with an error:", error);
      ended = error;
    }
    delete output.dataset.reading;
    terminal.close();
    controls.hidden = true;
    if (ended === STOPPED) {
      status.dataset.exitStatus = "stopped";
      say("stopped");
    } else if (typeof ended === "number") {
      status.dataset.exitStatus = String(ended);
      say("ended", { status: ended });
    } else {
      status.dataset.exitStatus = "error";
      if (cannotRun) say("cannotRun", { error: cannotRun });
      else say("failed");
    }
    again.hidden = false;
    again.focus();
  }
  again.addEventListener("click", start);
  start();
  keepForOffline();
}

main();
