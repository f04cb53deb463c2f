// Writes the module's WebAssembly as a script holding it in base64, for pages
// opened as files: browsers refuse to fetch tavrel-module.wasm there, but run
// a script that sits beside the page.
//
//   node inline-wasm.mjs tavrel-module.wasm tavrel-module-inline.js
import { readFileSync, writeFileSync } from 'node:fs';

const [wasm, out] = process.argv.slice(2);
writeFileSync(out, '// tavrel-module.wasm in base64, read by tavrel-api.js when the page is opened as a file.\n' +
  'window.tavrelModuleWasm = "' + readFileSync(wasm).toString('base64') + '";\n');
