// The page: the program in a console, run again on request.

import { Console } from "./console.js";
import { Lines } from "./lines.js";
import { run, STOPPED } from "./wasi.js";

// The module, gzipped and in base64, is in the page itself.
async function compile() {
  const text = atob(document.getElementById("module").textContent.trim());
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) packed[i] = text.charCodeAt(i);
  const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return WebAssembly.compile(await new Response(unpacked).arrayBuffer());
}

async function main() {
  const status = document.getElementById("status");
  const controls = document.getElementById("controls");
  const again = document.getElementById("again");
  let lines;
  const terminal = new Console(document.getElementById("console"), document.getElementById("typing"), {
    send: (text) => lines.send(text),
    interrupt: () => lines.stop(),
  });
  document.getElementById("end-input").addEventListener("click", () => {
    terminal.endInput();
    if (!terminal.closed) terminal.field.focus();
  });
  document.getElementById("stop").addEventListener("click", () => terminal.stop());

  let module;
  try {
    module = await compile();
  } catch (error) {
    status.textContent = `This browser can't run the program: ${error}`;
    return;
  }

  // How the run ended is also in the status line's data-exit-status: the
  // exit status, or "stopped"; none while it runs.
  async function start() {
    again.hidden = true;
    controls.hidden = false;
    delete status.dataset.exitStatus;
    status.textContent = "Running.";
    lines = new Lines();
    terminal.open();
    const ended = await run(module, {
      write: (bytes) => terminal.write(bytes),
      read: (capacity) => lines.read(capacity),
      wait: () => lines.wait(),
    });
    terminal.close();
    controls.hidden = true;
    status.dataset.exitStatus = ended === STOPPED ? "stopped" : String(ended);
    status.textContent =
      ended === STOPPED
        ? "The program was stopped with Ctrl-C."
        : `The program ended with exit status ${ended}.`;
    again.hidden = false;
    again.focus();
  }
  again.addEventListener("click", start);
  start();
}

main();
