// The lines the user has sent and the program has not read yet, in order,
// as a terminal keeps them: a line typed ahead waits for the read that
// takes it.

import { STOPPED } from "./wasi.js";

const encoder = new TextEncoder();

export class Lines {
  constructor() {
    this.sent = []; // as bytes; an empty one is the end of the input
    this.waiting = null; // resolves a read waiting for a line
    this.stopped = false;
  }

  // A line with its line break, a line without one (Ctrl-D after some
  // text), or "" for the end of the input (Ctrl-D on an empty line).
  send(text) {
    this.sent.push(encoder.encode(text));
    this.wake(true);
  }

  // Up to capacity bytes of the first line sent; an empty array at the end
  // of the input; null when no line has been sent.
  read(capacity) {
    const line = this.sent[0];
    if (!line || this.stopped) return null;
    if (line.length <= capacity) {
      this.sent.shift();
      return line;
    }
    this.sent[0] = line.subarray(capacity);
    return line.subarray(0, capacity);
  }

  // Resolves once a line has been sent, or with STOPPED by stop().
  wait() {
    if (this.stopped) return Promise.resolve(STOPPED);
    return new Promise((resolve) => {
      this.waiting = resolve;
    });
  }

  stop() {
    this.stopped = true;
    this.wake(STOPPED);
  }

  wake(value) {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.(value);
  }
}
