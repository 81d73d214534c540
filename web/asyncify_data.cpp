// Where the page's Asyncify keeps the program's call stack while the program
// waits for a typed line (see src/wasi.js, which knows its size). It is
// exported as a data address, not through a function: the linker would wrap
// an exported function in the program's static constructors and destructors.
extern "C" {
alignas(16) unsigned char tynnyri_asyncify_data[16384];
}
