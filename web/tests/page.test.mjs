import { finish } from "./harness.mjs"; finish();
