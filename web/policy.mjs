// The page's Content Security Policy: it lets nothing in or out. The one
// script and the one style run by their hashes, as built; the module may be
// compiled; the icons are data: URLs; and nothing may be fetched, loaded,
// framed or posted, nor may a <base> move where links point.

// Each directive the policy names, and each keyword it relies on, for the
// browsers it needs (browser-support.mjs).
export const DIRECTIVES = ["default-src", "script-src", "style-src", "img-src", "connect-src",
  "form-action", "base-uri"];
export const KEYWORDS = [["script-src", "wasm-unsafe-eval"]];

// The policy, with the hashes of the script and the style.
export function policy(scriptHash, styleHash) {
  return [
    "default-src 'none'",
    `script-src ${scriptHash} 'wasm-unsafe-eval'`,
    `style-src ${styleHash}`,
    "img-src data:",
    "connect-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
  ].join("; ");
}
