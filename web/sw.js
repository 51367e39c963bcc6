// Keeps the page's files, so that a page opened once with a network opens
// again without one. The network comes first, so that a new version is used
// as soon as it is served, and all its files together.
'use strict';

const kept = 'fractions';
const files = ['./', 'index.html', 'fractions.js', 'xterm.js', 'xterm.css',
               'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kept).then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(kept).then((cache) => cache.put(event.request, copy)));
    }
    return response;
  }).catch(() => caches.match(event.request, { ignoreSearch: true })
    .then((file) => file ?? Response.error())));
});
