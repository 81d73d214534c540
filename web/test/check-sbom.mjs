// Checks bills of materials against CycloneDX's published JSON schema, with
// the validator of npm's @cyclonedx/cyclonedx-library, which carries the
// schema itself: nothing is fetched. Prints each file's verdict; exits 1 if
// any is invalid.
//
//   node check-sbom.mjs NAME.cdx.json...

import { readFile } from "node:fs/promises";
import { Validation } from "@cyclonedx/cyclonedx-library";

let invalid = 0;
for (const path of process.argv.slice(2)) {
  const text = await readFile(path, "utf8");
  const version = JSON.parse(text).specVersion;
  const validator = new Validation.JsonStrictValidator(version);
  const errors = await validator.validate(text);
  if (errors === null) {
    console.log(`valid CycloneDX ${version}: ${path}`);
  } else {
    invalid++;
    console.log(`INVALID: ${path}\n${JSON.stringify(errors, null, 2)}`);
  }
}
process.exitCode = invalid ? 1 : 0;
