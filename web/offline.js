// Registers the service worker that lets the page open and work offline after its first visit
// (sw.js). Pages opened from a file, or in a browser without service workers, work online only.
'use strict';

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
