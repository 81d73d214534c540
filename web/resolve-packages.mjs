// The resolve hook that packages.mjs registers: a package named by the
// project's own scripts is looked up in TYNNYRI_NODE_MODULES; one named by
// a package is looked up as usual, from where that package is.
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const folder = process.env.TYNNYRI_NODE_MODULES;
const inside = folder && pathToFileURL(folder).href + "/";

export async function resolve(specifier, context, next) {
  const bare = !specifier.includes(":") && !/^[./]/.test(specifier);
  if (folder && bare && !context.parentURL?.startsWith(inside)) {
    return next(specifier, { ...context, parentURL: pathToFileURL(join(folder, "..", "scripts.mjs")).href });
  }
  return next(specifier, context);
}
