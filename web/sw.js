// The page's service worker: keeps the page, its WebAssembly module and the module's glue in a
// cache, so that after the first visit the page opens and works with the network off. Each file
// is answered from the cache at once and fetched again behind it when the network is there, so
// a new version of the page is in use from the visit after it was published.
'use strict';

const CACHE = 'reelcast-page';
const FILES = ['./', 'index.html', 'style.css', 'page_form.js', 'app.js', 'offline.js', 'reelcast.js', 'reelcast.wasm',
               'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const cached = await cache.match(request, {ignoreSearch: true});
    const fresh = fetch(request).then((response) => {
      if (response.ok) cache.put(request, response.clone());
      return response;
    }, () => null);
    if (cached) {
      event.waitUntil(fresh);
      return cached;
    }
    return (await fresh) || new Response('offline, and not in the cache', {status: 503, statusText: 'Offline'});
  }));
});
