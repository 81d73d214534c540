// Lets the page's build and tests find the npm packages where the build
// put them: TYNNYRI_NODE_MODULES, the build folder's link to the one
// install that every build on this machine shares (web/npm-packages.sh
// keeps it in the cache folder, and the link keeps it there while the
// build folder holds it), so that a build writes only into its build
// folder, and no build into the install. Without it, they are found as
// usual, in web/node_modules, where `npm ci` run by hand in web/ puts them.
//
//   node --import ./packages.mjs SCRIPT...
import { register } from "node:module";

register("./resolve-packages.mjs", import.meta.url);
