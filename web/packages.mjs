// Lets the page's build and tests find the npm packages where the build
// installed them: in its own folder, which TYNNYRI_NODE_MODULES names, so
// that a build writes only into its build folder and two builds at once
// share nothing. Without it, they are found as usual, in web/node_modules,
// where `npm ci` run by hand in web/ puts them.
//
//   node --import ./packages.mjs SCRIPT...
import { register } from "node:module";

register("./resolve-packages.mjs", import.meta.url);
