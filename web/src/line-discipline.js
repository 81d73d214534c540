// Typing as on a terminal in its usual (canonical) mode: what is typed is
// echoed and can be edited, and the program reads it only once Enter sends
// the line.
//
//   Enter        sends the line, with its line break
//   Backspace    erases the last character; Ctrl-U the whole line
//   Ctrl-D       ends the input, on an empty line; sends the line so far
//                without a line break otherwise
//   Ctrl-C       stops the program
//
// Pasted text is taken as if typed. Other control keys and escape sequences
// (arrows, function keys) are ignored.

import { STOPPED } from "./wasi.js";

const encoder = new TextEncoder();

export class LineDiscipline {
  // echo(text) shows text on the terminal; interrupt() is called on Ctrl-C.
  constructor(echo, interrupt) {
    this.echo = echo;
    this.interrupt = interrupt;
    this.editing = []; // the characters of the line being typed
    this.sent = []; // lines sent and not yet read, as bytes; an empty one is the end of input
    this.waiting = null; // resolves a read waiting for a line
    this.stopped = false;
  }

  // Takes what the terminal gives for keys pressed or text pasted.
  receive(data) {
    for (const piece of data.match(/\x1b(\[[0-?]*[ -/]*[@-~]|O.|.)?|[^]/gsu) ?? []) {
      this.key(piece);
    }
  }

  key(key) {
    if (key === "\r" || key === "\n") {
      this.echo("\r\n");
      this.send(this.editing.join("") + "\n");
    } else if (key === "\x7f" || key === "\b") {
      if (this.editing.pop() !== undefined) this.echo("\b \b");
    } else if (key === "\x15") {
      this.echo("\b \b".repeat(this.editing.length));
      this.editing = [];
    } else if (key === "\x04") {
      this.send(this.editing.join(""));
    } else if (key === "\x03") {
      this.echo("^C");
      this.editing = [];
      this.interrupt();
    } else if (key === "\t" || key >= " ") {
      this.editing.push(key);
      this.echo(key);
    }
  }

  send(line) {
    this.editing = [];
    this.sent.push(encoder.encode(line));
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
