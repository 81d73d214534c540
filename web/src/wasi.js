// Runs the program's WebAssembly module in the page: the few WASI calls its
// C library makes, with standard input and output on a terminal.
//
// A read must wait for the user to type a line, but WebAssembly can't wait.
// The module is built with binaryen's Asyncify: when no line is there yet,
// fd_read unwinds the program's call stack into a save area, the page waits,
// and the program is called again, winding back to the same fd_read.

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_SPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const RIGHTS_FD_READ = 1n << 1n;
const RIGHTS_FD_WRITE = 1n << 6n;

// The save area's size, as asyncify_data.cpp reserves it.
const SAVE_AREA_SIZE = 16384;

// How a run ends that was not the program's own doing.
export const STOPPED = Symbol("stopped");

class Exit {
  constructor(status) {
    this.status = status;
  }
}

// Runs the compiled module once. terminal.write(bytes) shows what it writes
// on standard output and error; terminal.read(capacity) gives the bytes of
// a typed line, an empty array at the end of the input, or null when
// nothing is there yet; terminal.wait() resolves once read() has something,
// or with STOPPED when the run is to stop. Resolves with the exit status,
// or with STOPPED.
export async function run(module, terminal) {
  let instance;
  let unwinding = null; // what an unwound read is waiting for
  let rewinding = false;
  const memory = () => new DataView(instance.exports.memory.buffer);
  const bytes = (address, length) =>
    new Uint8Array(instance.exports.memory.buffer, address, length);
  // WASI's buffers: pairs of an address and a length.
  const iovecs = (address, count) =>
    Array.from({ length: count }, (_, i) => {
      const entry = address + 8 * i;
      return bytes(memory().getUint32(entry, true), memory().getUint32(entry + 4, true));
    });

  const calls = {
    fd_write(fd, iovs, count, written) {
      if (fd !== 1 && fd !== 2) return ERRNO_BADF;
      let total = 0;
      for (const buffer of iovecs(iovs, count)) {
        terminal.write(buffer.slice());
        total += buffer.length;
      }
      memory().setUint32(written, total, true);
      return ERRNO_SUCCESS;
    },
    fd_read(fd, iovs, count, read) {
      if (rewinding) {
        instance.exports.asyncify_stop_rewind();
        rewinding = false;
      }
      if (fd !== 0) return ERRNO_BADF;
      const buffers = iovecs(iovs, count);
      const line = terminal.read(buffers.reduce((sum, buffer) => sum + buffer.length, 0));
      if (line === null) {
        const area = instance.exports.tynnyri_asyncify_data.value;
        memory().setUint32(area, area + 8, true);
        memory().setUint32(area + 4, area + SAVE_AREA_SIZE, true);
        instance.exports.asyncify_start_unwind(area);
        unwinding = terminal.wait();
        return ERRNO_SUCCESS; // not seen: the stack unwinds
      }
      let offset = 0;
      for (const buffer of buffers) {
        const part = line.subarray(offset, offset + buffer.length);
        buffer.set(part);
        offset += part.length;
      }
      memory().setUint32(read, offset, true);
      return ERRNO_SUCCESS;
    },
    fd_fdstat_get(fd, stat) {
      if (fd > 2) return ERRNO_BADF;
      const view = memory();
      view.setUint8(stat, FILETYPE_CHARACTER_DEVICE);
      view.setUint16(stat + 2, 0, true);
      view.setBigUint64(stat + 8, fd === 0 ? RIGHTS_FD_READ : RIGHTS_FD_WRITE, true);
      view.setBigUint64(stat + 16, 0n, true);
      return ERRNO_SUCCESS;
    },
    fd_seek: () => ERRNO_SPIPE,
    fd_close: () => ERRNO_SUCCESS,
    environ_sizes_get(count, size) {
      memory().setUint32(count, 0, true);
      memory().setUint32(size, 0, true);
      return ERRNO_SUCCESS;
    },
    environ_get: () => ERRNO_SUCCESS,
    proc_exit(status) {
      throw new Exit(status);
    },
  };

  instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: calls });
  for (;;) {
    try {
      instance.exports._start();
    } catch (error) {
      if (error instanceof Exit) return error.status;
      throw error;
    }
    if (!unwinding) return 0; // main returned 0
    instance.exports.asyncify_stop_unwind();
    const woken = await unwinding;
    unwinding = null;
    if (woken === STOPPED) return STOPPED;
    instance.exports.asyncify_start_rewind(instance.exports.tynnyri_asyncify_data.value);
    rewinding = true;
  }
}
