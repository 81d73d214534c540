#!/usr/bin/env node
// Runs the program's WebAssembly module in Node.js, with its standard streams
// on this process's own: how the tests run the module, as they run a native
// program. It writes nothing of its own, and ends with the program's exit
// status.
//
//   node run-node.mjs tynnyri.wasm [arguments...]

import { readFile } from "node:fs/promises";

// Node warns on standard error that its WASI is experimental; that would be
// taken for the program's own output.
process.removeAllListeners("warning");
process.on("warning", (warning) => {
  if (warning.name !== "ExperimentalWarning") console.error(warning);
});
const { WASI } = await import("node:wasi");

const [module, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [module, ...args], returnOnExit: true });
const { instance } = await WebAssembly.instantiate(await readFile(module), {
  wasi_snapshot_preview1: wasi.wasiImport,
});
process.exitCode = wasi.start(instance);
