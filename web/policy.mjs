// The page's Content Security Policy: it lets nothing in or out. The one
// script and the one style run by their hashes, as built; the module may be
// compiled, from the page's own text; the icons are data: URLs; on a web
// host, the app's manifest and service worker come from the page's own
// origin; nothing else may be fetched, loaded, framed or posted, nor may a
// <base> move where links point.

// Each directive with its sources; SCRIPT and STYLE stand for the hashes.
const SCRIPT = Symbol("script");
const STYLE = Symbol("style");
const POLICY = [
  ["default-src", "'none'"],
  ["script-src", SCRIPT, "'wasm-unsafe-eval'"],
  ["style-src", STYLE],
  // The icons: the page's own, as data: URLs, and on a web host the app's,
  // which the browser takes from the manifest, from the page's own origin,
  // as it takes the manifest and the service worker.
  ["img-src", "data:", "'self'"],
  ["manifest-src", "'self'"],
  ["worker-src", "'self'"],
  ["form-action", "'none'"],
  ["base-uri", "'none'"],
];

// The directives, and each keyword the page relies on but 'none' and 'self',
// which every browser with the directive has, for the browsers it needs
// (browser-support.mjs).
export const DIRECTIVES = POLICY.map(([directive]) => directive);
export const KEYWORDS = POLICY.flatMap(([directive, ...sources]) =>
  sources.filter((source) => typeof source === "string" && /^'[a-z-]+'$/.test(source) && !["'none'", "'self'"].includes(source))
    .map((keyword) => [directive, keyword.slice(1, -1)]));

// The policy, with the hashes of the script and the style.
export function policy(scriptHash, styleHash) {
  const hashes = { [SCRIPT]: scriptHash, [STYLE]: styleHash };
  return POLICY.map(([directive, ...sources]) =>
    [directive, ...sources.map((source) => hashes[source] ?? source)].join(" ")).join("; ");
}
