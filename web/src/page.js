// The page: the program in a terminal, run again on request.

import { Terminal } from "@xterm/xterm";
import { LineDiscipline } from "./line-discipline.js";
import { run, STOPPED } from "./wasi.js";

const FONT_SIZE = 15;
const FONT_FAMILY = "ui-monospace, Menlo, Consolas, 'DejaVu Sans Mono', monospace";

// The module, gzipped and in base64, is in the page itself.
async function compile() {
  const base64 = document.getElementById("module").textContent.trim();
  const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return WebAssembly.compile(await new Response(unpacked).arrayBuffer());
}

// As many columns as fit the page's width, up to 80, so that a phone needs
// no sideways scrolling.
function fit(terminal, element) {
  const probe = document.createElement("span");
  probe.style.font = `${FONT_SIZE}px ${FONT_FAMILY}`;
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.textContent = "W".repeat(40);
  document.body.append(probe);
  const cell = probe.getBoundingClientRect().width / 40;
  probe.remove();
  const style = getComputedStyle(element);
  const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const width = element.clientWidth - padding;
  const columns = Math.floor((width - 1) / cell);
  terminal.resize(Math.max(20, Math.min(80, columns)), terminal.rows);
}

async function main() {
  const element = document.getElementById("terminal");
  const status = document.getElementById("status");
  const again = document.getElementById("again");
  const terminal = new Terminal({
    convertEol: true, // a line break starts a new line, as a terminal's output processing does
    screenReaderMode: true,
    fontFamily: FONT_FAMILY,
    fontSize: FONT_SIZE,
    rows: 24,
  });
  terminal.open(element);
  fit(terminal, element);
  window.addEventListener("resize", () => fit(terminal, element));
  // The terminal, for tests and the curious: what it shows is in its buffer.
  globalThis.tynnyri = { terminal };

  let module;
  try {
    module = await compile();
  } catch (error) {
    status.textContent = `This browser can't run the program: ${error}`;
    return;
  }

  async function start() {
    again.hidden = true;
    terminal.reset();
    status.textContent = "Running.";
    const input = new LineDiscipline(
      (text) => terminal.write(text),
      () => input.stop(),
    );
    const typing = terminal.onData((data) => input.receive(data));
    terminal.focus();
    const ended = await run(module, {
      write: (bytes) => terminal.write(bytes),
      read: (capacity) => input.read(capacity),
      wait: () => input.wait(),
    });
    typing.dispose();
    await new Promise((drawn) => terminal.write("", drawn)); // all it wrote is on the screen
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
