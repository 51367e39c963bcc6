// Keeps the page's files, so that a page opened once with a network opens
// again without one. One version's files are kept and served together: a
// new version (a new sw.js, which carries the version) is fetched whole,
// past the browser's HTTP cache, and used from the next load on; until it is
// complete, the one before is served.
'use strict';

const version = '@PAGE_VERSION@';  // a hash of the page's files, written by the build
const kept = `fractions-${version}`;
const files = ['./', 'index.html', 'fractions.js', 'xterm.js', 'xterm.css',
               'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
               'icon-maskable-512.png', 'apple-touch-icon.png'];

// Every file from the server itself, or no new version at all.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const responses = await Promise.all(files.map(async (file) => {
      const response = await fetch(new Request(file, { cache: 'no-store' }));
      if (!response.ok) throw new Error(`${file}: ${response.status}`);
      return [file, response];
    }));
    const cache = await caches.open(kept);
    await Promise.all(responses.map(([file, response]) => cache.put(file, response)));
    await self.skipWaiting();
  })());
});

// The version before goes once this one is complete.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (/^fractions(-|$)/.test(name) && name !== kept) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// A file of the page comes from this version's copy; anything else from the
// network, and when the network fails or answers with an error, from any
// copy kept.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith((async () => {
    const cache = await caches.open(kept);
    const own = await cache.match(event.request, { ignoreSearch: true });
    if (own) return own;
    const saved = () => caches.match(event.request, { ignoreSearch: true });
    try {
      const response = await fetch(event.request);
      if (response.ok) return response;
      return (await saved()) ?? response;
    } catch {
      return (await saved()) ?? Response.error();
    }
  })());
});
