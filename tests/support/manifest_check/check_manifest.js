// check_manifest.js <manifest.yaml>: reads the manifest as the package manager's YAML (duplicate
// keys refused), checks it against manifest.schema.json, and prints it as JSON on success; on
// failure prints each violation to standard error and ends with status 1.
"use strict";
const fs = require("fs");
const path = require("path");
const Ajv = require("ajv");
const YAML = require("yaml");

const file = process.argv[2];
if (!file) {
  console.error("usage: check_manifest.js <manifest.yaml>");
  process.exit(2);
}
const doc = YAML.parseDocument(fs.readFileSync(file, "utf8"), { uniqueKeys: true });
if (doc.errors.length) {
  for (const e of doc.errors) console.error(`${file}: ${e.message}`);
  process.exit(1);
}
const manifest = doc.toJS();
const schema = JSON.parse(fs.readFileSync(path.join(__dirname, "manifest.schema.json"), "utf8"));
const validate = new Ajv({ allErrors: true, strict: true, allowUnionTypes: true }).compile(schema);
if (!validate(manifest)) {
  for (const e of validate.errors) console.error(`${file}: ${e.instancePath || "/"} ${e.message} ${JSON.stringify(e.params)}`);
  process.exit(1);
}
console.log(JSON.stringify(manifest));
