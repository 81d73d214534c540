// The page's service worker, for the page on a web host: it keeps the app's
// files so that the page runs with the network gone, and answers the page's
// requests for them from what it keeps. APP, written before this by
// app.mjs, names each file with its SHA-256, and the version: a hash of
// those and of this worker's own source.
//
// A host may serve other apps from the same origin (a user's site, with a
// folder for each), tynnyri in more than one folder among them. The worker
// keeps to its own: its cache is named by its scope, the folder it serves,
// and it deletes only older caches of that scope; it answers only requests
// for the app's own files, and leaves every other request to the browser.
//
// A browser checks for a new worker at each visit with the network up. A
// new build has a new version: its worker takes the new files from the
// host, bypassing the browser's HTTP cache, and checks each against the
// hash it names, so that a half-finished upload, or an old file that a
// cache on the way still hands out, fails the install: nothing of it is
// kept, and the version before runs on, offline too, until the host serves
// the files whole.
//
// Once all are in, the new worker takes over at once (skipWaiting), from
// the pages open, and drops the old files. That is safe: a page that runs
// needs nothing more from its host, as its script, style and module are
// all inside it; the one thing an open page asks for later is its
// manifest, in the other language, when the reader switches the language,
// and the new build's manifest serves an old page as well (and the icons
// it names are the new build's, kept beside it). The next load is the new
// build's; a run in progress is never cut short.

const SCOPE = self.registration.scope;
// Every cache of this worker's, whatever its version.
const OURS = `tynnyri ${SCOPE} `;
const CACHE = OURS + APP.version;
// The app's files by their addresses, each in the worker's own folder,
// which is its scope: the page registers it with none of its own.
const FILES = new Map(
  Object.entries(APP.files).map(([name, integrity]) => [new URL(name, self.location.href).href, integrity]),
);

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      // All of them whole, or none: once a file fails to come in, or does
      // not match its hash, the cache goes.
      const cache = await caches.open(CACHE);
      const failed = (
        await Promise.allSettled(
          [...FILES].map(async ([url, integrity]) => {
            const response = await fetch(new Request(url, { cache: "reload", integrity }));
            if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
            await cache.put(url, response);
          }),
        )
      ).find((result) => result.status === "rejected");
      if (failed) {
        await caches.delete(CACHE);
        throw failed.reason;
      }
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith(OURS) && name !== CACHE) await caches.delete(name);
      }
    })(),
  );
});

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  url.search = "";
  url.hash = "";
  if (event.request.method !== "GET" || !FILES.has(url.href)) return;
  event.respondWith(
    (async () => (await caches.match(url.href, { cacheName: CACHE })) ?? fetch(event.request))(),
  );
});
