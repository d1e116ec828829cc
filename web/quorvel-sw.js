// The page's offline copy: every file of the page is fetched from the server
// when it answers (so a new build shows at once) and kept; when the server
// cannot be reached, the copy kept last time is served instead.
'use strict';
var CACHE = 'quorvel';
// The music is not among them: the page keeps it when it arrives.
var FILES = ['./', 'quorvel.js', 'quorvel.wasm', 'quorvel.data', 'quorvel-audio.js', 'quorvel.svg',
  'quorvel-192.png', 'quorvel-512.png', 'quorvel.webmanifest'];

// The files of the first visit not kept yet (the page keeps those it loaded
// itself), fetched once the page has started; one by one: a file missing
// from the server leaves the others kept.
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(FILES.map(function (name) {
      var url = new URL(name, self.registration.scope).href;
      return cache.match(url).then(function (kept) {
        if (kept) return;
        return fetch(url, { cache: 'no-cache' }).then(function (response) {
          if (response.ok) return cache.put(url, response);
        });
      }).catch(function () {});
    }));
  }).then(function () { return self.skipWaiting(); }));
});
self.addEventListener('activate', function (event) {
  event.waitUntil(self.clients.claim());
});

// The page itself is kept under './', whatever its query (?seed=, ?embed=).
function key(request) {
  var url = new URL(request.url);
  if (request.mode === 'navigate' || /\/index\.html$/.test(url.pathname)) return new URL('./', self.registration.scope).href;
  url.search = '';
  return url.href;
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then(function (response) {
    if (response.ok && response.status === 200) {
      var copy = response.clone();
      caches.open(CACHE).then(function (cache) { return cache.put(key(request), copy); });
    }
    return response;
  }, function (error) {
    return caches.match(key(request)).then(function (kept) {
      if (kept) return kept;
      throw error;
    });
  }));
});
