// The program's console on the page: what the program writes, and after it
// the line being typed, in the browser's own text field. The browser does
// the editing, so every way of typing works as it does in any text field:
// a hardware keyboard, a phone's keyboard composing words or committing
// text with no key event, a word replaced, paste and dictation. Only the
// keys that a terminal gives a meaning of its own are the console's:
//
//   Enter        sends the line, with its line break
//   Ctrl-U       erases the whole line
//   Ctrl-D       ends the input, on an empty line; sends the line so far
//                without a line break otherwise
//   Ctrl-C       copies the text selected, in the console or the field;
//                stops the program when nothing is selected
//
// Cmd-C on a Mac copies, and never stops it. After a copy, or a click on the
// page anywhere but on a control, typing goes on in the field, as at a
// terminal's prompt. A line sent is written into the console, as a terminal
// echoes it. Text pasted with line breaks in it sends a line at each.

const decoder = new TextDecoder();

// What a click or a key is meant for, not for the field.
const CONTROLS = "button, input, a, select, textarea, label";

export class Console {
  // element: the console's <pre>; form: the field's form, inside it.
  // send(text) takes each line sent; interrupt() is called on Ctrl-C.
  constructor(element, form, { send, interrupt }) {
    this.form = form;
    this.field = form.elements.line;
    this.output = element.insertBefore(document.createTextNode(""), form);
    this.send = send;
    this.interrupt = interrupt;
    this.closed = true;

    form.addEventListener("submit", (event) => {
      event.preventDefault(); // Enter, or a phone keyboard's send key
      this.sendLine("\n");
    });
    this.field.addEventListener("keydown", (event) => this.key(event));
    this.field.addEventListener("paste", (event) => this.paste(event));
    this.field.addEventListener("input", () => this.fitField());
    // A click on the page, but on a control, types in the field; selecting
    // text to copy still works. A tap does so on the console alone, and
    // opens a phone's keyboard: a tap elsewhere lets the keyboard close.
    let pointer = "mouse";
    document.addEventListener("pointerdown", (event) => (pointer = event.pointerType), true);
    document.addEventListener("click", (event) => {
      const tapped = pointer === "touch" || pointer === "pen";
      if (tapped && !element.contains(event.target)) return;
      if (!event.target.closest?.(CONTROLS) && getSelection().isCollapsed) this.resume();
    });
    // Once the text selected is copied, typing goes on in the field; and a
    // key typed while nothing has the focus goes there too.
    document.addEventListener("copy", () => setTimeout(() => this.resume()));
    document.addEventListener("keydown", (event) => {
      const typing = event.key.length === 1 || event.key === "Enter" || event.key === "Backspace";
      if (typing && !event.ctrlKey && !event.metaKey && !event.altKey &&
          !document.activeElement?.closest?.(CONTROLS)) {
        this.resume();
      }
    });
    // Keep the line being typed in view above a phone's keyboard.
    window.visualViewport?.addEventListener("resize", () => {
      if (document.activeElement === this.field) this.field.scrollIntoView({ block: "nearest" });
    });
  }

  // Empty, with the field open for typing.
  open() {
    this.output.data = "";
    this.field.value = "";
    this.closed = false;
    this.form.hidden = false;
    this.fitField();
    this.field.focus();
  }

  close() {
    this.closed = true;
    this.form.hidden = true;
    this.field.value = "";
  }

  // What the program writes, as bytes.
  write(bytes) {
    this.show(decoder.decode(bytes, { stream: true }));
    this.label();
  }

  // The field is named by the line it answers, the prompt, or else by
  // answer, in the page's language.
  label(answer = this.answer) {
    this.answer = answer;
    const prompt = this.output.data.slice(this.output.data.lastIndexOf("\n") + 1).trim();
    this.field.setAttribute("aria-label", prompt || answer);
  }

  show(text) {
    this.output.appendData(text);
  }

  // The field has the focus again, while the program runs.
  resume() {
    if (!this.closed && document.activeElement !== this.field) this.field.focus();
  }

  // Whether text is selected, in the field or anywhere on the page.
  selected() {
    return this.field.selectionStart !== this.field.selectionEnd || !getSelection().isCollapsed;
  }

  key(event) {
    const control = event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
    const key = control && event.key.toLowerCase();
    if (key === "c" && this.selected()) return; // the browser copies it
    if (key === "d") this.endInput();
    else if (key === "c") this.stop();
    else if (key === "u") this.field.value = "";
    else return;
    event.preventDefault();
  }

  // What Ctrl-D does; the touch control of the same name.
  endInput() {
    if (!this.closed) this.sendLine("");
  }

  // What Ctrl-C does; the touch control of the same name.
  stop() {
    if (this.closed) return;
    this.show(this.field.value + "^C");
    this.field.value = "";
    this.interrupt();
  }

  sendLine(end) {
    if (this.closed) return;
    const text = this.field.value + end;
    this.field.value = "";
    this.fitField();
    this.sendText(text);
  }

  sendText(text) {
    if (this.closed) return;
    this.show(text);
    this.send(text);
  }

  // Pasted text goes where the caret is, and each line break in it sends
  // the line, as typed. A line that is sent goes straight to the program,
  // not through the field: a browser may hold less in a field than a paste
  // brings (WebKit keeps 524,288 characters).
  paste(event) {
    event.preventDefault();
    const lines = (event.clipboardData?.getData("text/plain") ?? "").split(/\r\n|\r|\n/);
    const field = this.field;
    const rest = lines.pop(); // after the last line break: still being typed
    if (lines.length) {
      const { value, selectionStart, selectionEnd } = field;
      lines[0] = value.slice(0, selectionStart) + lines[0] + value.slice(selectionEnd);
      field.value = "";
      for (const line of lines) this.sendText(`${line}\n`);
      field.value = rest;
    } else {
      field.setRangeText(rest, field.selectionStart, field.selectionEnd, "end");
    }
    this.fitField();
  }

  // The field is as wide as its text and the caret, so that the line reads
  // on from the prompt as on a terminal.
  fitField() {
    this.field.style.width = `${this.field.value.length + 1}ch`;
  }
}
