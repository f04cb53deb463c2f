// The page's worker: the module and the page's jobs (jobs.js) off the page's
// own thread, so that the page answers at once however long a job takes.
// Messages in: {id, job, args}; out: {id, stage} while it works, then
// {id, value} or {id, error: {message, id, reason}}.
'use strict';
// tavrel-api.js and the module speak to `window`; in a worker that is the
// worker's own scope.
self.window = self;
importScripts('tavrel-module.js', 'tavrel-api.js', 'fflate.min.js', 'gif-encoder.js', 'jobs.js');

self.onmessage = async function (event) {
  const m = event.data;
  try {
    const done = await self.tavrelJobs.run(m.job, m.args, function (stage) { self.postMessage({ id: m.id, stage: stage }); });
    self.postMessage({ id: m.id, value: done.value }, done.transfer);
  } catch (e) {
    self.postMessage({ id: m.id, error: self.tavrelJobs.errorFields(e) });
  }
};
