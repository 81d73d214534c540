// The page's service worker, for the page on a web host: it keeps the app's
// files so that the page runs with the network gone, and answers the page's
// requests from what it keeps. APP, written before this by app.mjs, names
// the files and their version.
//
// A browser checks for a new worker at each visit with the network up. A
// new build has a new version: its worker takes the new files from the
// host, bypassing the browser's HTTP cache, into a cache of their own, and
// takes over at once. The page that is open runs on, as it holds all it
// needs; the next load is the new build's, and the old files are dropped.

const CACHE = `tynnyri-${APP.version}`;

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      await cache.addAll(APP.files.map((file) => new Request(file, { cache: "reload" })));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name !== CACHE) await caches.delete(name);
      }
    })(),
  );
});

self.addEventListener("fetch", (event) => {
  event.respondWith(
    (async () => (await (await caches.open(CACHE)).match(event.request, { ignoreSearch: true })) ?? fetch(event.request))(),
  );
});
