// The page's Content Security Policy: it lets nothing in or out. The one
// script and the one style run by their hashes, as built; the module may be
// compiled, from the page's own text; the icons are data: URLs; nothing
// else may be fetched, loaded, framed or posted, nor may a <base> move
// where links point.

// Each directive with its sources; SCRIPT and STYLE stand for the hashes.
const SCRIPT = Symbol("script");
const STYLE = Symbol("style");
const POLICY = [
  ["default-src", "'none'"],
  ["script-src", SCRIPT, "'wasm-unsafe-eval'"],
  ["style-src", STYLE],
  ["img-src", "data:"],
  ["form-action", "'none'"],
  ["base-uri", "'none'"],
];

// The directives, and each keyword the page relies on but 'none', for the
// browsers it needs (browser-support.mjs).
export const DIRECTIVES = POLICY.map(([directive]) => directive);
export const KEYWORDS = POLICY.flatMap(([directive, ...sources]) =>
  sources.filter((source) => typeof source === "string" && /^'[a-z-]+'$/.test(source) && source !== "'none'")
    .map((keyword) => [directive, keyword.slice(1, -1)]));

// The policy, with the hashes of the script and the style.
export function policy(scriptHash, styleHash) {
  const hashes = { [SCRIPT]: scriptHash, [STYLE]: styleHash };
  return POLICY.map(([directive, ...sources]) =>
    [directive, ...sources.map((source) => hashes[source] ?? source)].join(" ")).join("; ");
}
