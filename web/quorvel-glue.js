// The program's side of the page, inside quorvel.js (Module.quorvel, called
// from src/platform/backend_web.cpp): sound through an AudioWorklet fed by the
// program's mixer (or, where a page has none, as on plain http from another
// machine, buffers of the same mix queued on the audio clock), the music
// fetched after the first frame and decoded by the browser, fullscreen, the
// keys the browser keeps, and the page's buttons.
// What the page shows around the canvas is index.html's (Module.page).
Module.quorvel = (function () {
  'use strict';
  var MIX_RATE = 48000;  // the mixer's
  var context = null;
  var node = null;
  var wanted = false;     // the program has opened its output
  var paused = true;

  function page(what, arg) {
    if (Module.page && Module.page[what]) Module.page[what](arg);
  }

  function makeContext() {
    if (context) return context;
    try {
      // 'playback': the browser's audio thread wakes half as often (most of
      // what a page at rest with its music costs); the worklet queues less to
      // make up for the later output.
      context = new AudioContext({ sampleRate: MIX_RATE, latencyHint: 'playback' });
    } catch (e) {
      context = null;
    }
    return context;
  }

  // Made, or woken, within a gesture's own event: some browsers let a page
  // sound only from there. Nothing plays until the program opens its output.
  // The program hears of it too, wherever on the page it happened (the title
  // line, a dialog, a control), and opens its output in the next frame.
  var framed = false;  // the first frame is on the canvas
  function onGesture() {
    if (framed) Module._quorvel_page_gesture();
    if (!makeContext()) return;
    if (wanted && !paused && context.state !== 'running') context.resume();
  }
  ['pointerdown', 'keydown', 'touchend'].forEach(function (type) {
    window.addEventListener(type, onGesture, true);
  });
  // At rest the program runs fewer frames; input brings every frame back
  // before it reaches the program.
  ['pointerdown', 'pointermove', 'keydown', 'keyup', 'wheel', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function () {
      if (Module._quorvel_wake) Module._quorvel_wake();
    }, { capture: true, passive: true });
  });
  // A hidden page runs no frames at all, as requestAnimationFrame has it, rather than the rest's timer.
  document.addEventListener('visibilitychange', function () {
    if (document.hidden && Module._quorvel_wake) Module._quorvel_wake();
  });

  // The worklet asks for `want` frames more; the mixer makes them here.
  function feed(want) {
    if (!wanted || paused || !node) return;
    var at = Module._quorvel_mix(want);
    if (!at) return;
    var block = HEAPF32.slice(at >> 2, (at >> 2) + 2 * want);
    node.port.postMessage({ block: block }, [block.buffer]);
  }

  // Without the worklet: blocks of the mix as buffers played back to back on
  // the context's clock, kept QUEUED_FRAMES ahead by a timer of the main thread.
  var BLOCK_FRAMES = 2048, QUEUED_FRAMES = 6144;
  var queue = null;  // { timer, next: when the next block starts, sources }
  function topUp() {
    if (!queue || !wanted || paused || context.state !== 'running') return;
    var now = context.currentTime;
    // Fallen behind (the main thread was busy): a short silence, then on.
    if (queue.next < now) queue.next = now + 0.01;
    while (queue.next - now < QUEUED_FRAMES / MIX_RATE) {
      var at = Module._quorvel_mix(BLOCK_FRAMES) >> 2;
      if (!at) return;
      var buffer = context.createBuffer(2, BLOCK_FRAMES, MIX_RATE);
      var left = buffer.getChannelData(0), right = buffer.getChannelData(1), heap = HEAPF32;
      for (var i = 0; i < BLOCK_FRAMES; i++) {
        left[i] = heap[at + 2 * i];
        right[i] = heap[at + 2 * i + 1];
      }
      var source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = function () { if (queue) queue.sources.shift(); };
      source.start(queue.next);
      queue.sources.push(source);
      queue.next += BLOCK_FRAMES / MIX_RATE;
    }
  }
  function startQueue() {
    if (queue) return;
    queue = { timer: setInterval(topUp, 20), next: 0, sources: [] };
  }
  // Paused: what is queued is dropped, as the worklet drops its blocks.
  function dropQueue() {
    if (!queue) return;
    queue.sources.forEach(function (s) {
      s.onended = null;
      try { s.stop(); } catch (e) {}
    });
    queue.sources = [];
    queue.next = 0;
  }

  function openAudio(rate) {
    if (rate !== MIX_RATE || !makeContext()) return false;
    wanted = true;
    if (node || queue) return true;
    if (typeof AudioWorkletNode !== 'function' || !context.audioWorklet) {
      startQueue();
      return true;
    }
    context.audioWorklet.addModule('quorvel-audio.js').then(function () {
      if (node) return;
      node = new AudioWorkletNode(context, 'quorvel-output', {
        numberOfInputs: 0,
        outputChannelCount: [2],
        // 32 ms queued at the least, 64 ms after each answer: a frame or two of the main thread.
        processorOptions: { lowWater: 1536, fill: 3072 },
      });
      node.port.onmessage = function (e) {
        if (e.data.want) feed(e.data.want);
      };
      node.connect(context.destination);
      node.port.postMessage({ paused: paused || !wanted });
    }).catch(function () {
      // The worklet's script could not be had (blocked, or the server gone): the queue plays instead.
      if (!node) startQueue();
    });
    return true;
  }

  function pauseAudio(p) {
    paused = p;
    if (node) node.port.postMessage({ paused: paused || !wanted });
    if (paused) dropQueue();
    if (!context) return;
    if (paused) context.suspend();
    else if (wanted) context.resume();
  }

  function closeAudio() {
    wanted = false;
    pauseAudio(true);
  }

  // Track `id` from `url`, decoded at the mixer's rate into the program's memory.
  function fetchMusic(id, url) {
    fetch(url).then(function (response) {
      if (!response.ok) throw { status: response.status };
      // Kept for a visit without a connection (the page's service worker serves it then).
      if (window.caches && window.isSecureContext) {
        var copy = response.clone();
        caches.open('quorvel').then(function (cache) { return cache.put(new URL(url, location.href).href, copy); })
          .catch(function () {});
      }
      return response.arrayBuffer();
    }, function () {
      throw { status: 0 };
    }).then(function (bytes) {
      // An offline context decodes without asking for the speakers (no gesture needed).
      return new Promise(function (resolve, reject) {
        new OfflineAudioContext(2, 1, MIX_RATE).decodeAudioData(bytes, resolve, function () {
          reject({ status: -1 });
        });
      });
    }).then(function (audio) {
      var frames = audio.length;
      if (!Module._quorvel_music_space(id, frames)) return;
      var left = audio.getChannelData(0);
      var right = audio.numberOfChannels > 1 ? audio.getChannelData(1) : left;
      // A part a task (about 0.7 s of music), so that the page's frames go on between them.
      var PART = 1 << 15;
      return new Promise(function (resolve) {
        var done = 0;
        (function next() {
          var n = Math.min(PART, frames - done);
          var at = Module._quorvel_music_part(n) >> 2, heap = HEAPF32;
          for (var i = 0; i < n; i++) {
            heap[at + 2 * i] = left[done + i];
            heap[at + 2 * i + 1] = right[done + i];
          }
          Module._quorvel_music_append(id, n);
          done += n;
          if (done < frames) setTimeout(next, 0);
          else resolve();
        })();
      }).then(function () {
        Module._quorvel_music_arrived(id);
        page('musicArrived', url);
      });
    }).catch(function (e) {
      Module._quorvel_music_failed(id, e && typeof e.status === 'number' ? e.status : -1);
    });
  }

  // Fullscreen: on a screen that holds the whole frame and has no touch, the
  // canvas at the screen's size while it lasts, 1280 x 1000 again after. On a
  // smaller one, or a touch screen (a tablet laid out at its own size would cut
  // the scene, and the canvas alone leaves a finger no way out), the whole page
  // goes fullscreen, its buttons with it, and the frame stays 1280 x 1000, letterboxed.
  var retryArmed = false;
  var FRAME_WIDTH = 1280, FRAME_HEIGHT = 1000;
  function letterboxed() {
    var touch = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
    return touch || screen.width < FRAME_WIDTH || screen.height < FRAME_HEIGHT;
  }
  function askFullscreen() {
    var element = letterboxed() ? document.documentElement : Module.canvas;
    if (!element.requestFullscreen) return Promise.reject(new Error('no fullscreen'));
    return element.requestFullscreen({ navigationUI: 'hide' });
  }
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
      return;
    }
    askFullscreen().catch(function () {
      // Refused without a fresh gesture: asked again within the next key or tap.
      if (retryArmed) return;
      retryArmed = true;
      var retry = function () {
        retryArmed = false;
        ['keyup', 'pointerup'].forEach(function (t) { window.removeEventListener(t, retry, true); });
        if (!document.fullscreenElement) askFullscreen().catch(function () {});
      };
      ['keyup', 'pointerup'].forEach(function (t) { window.addEventListener(t, retry, true); });
    });
  }
  // The canvas's pixels: the size it is shown at times the device's pixel ratio,
  // at most twice the frame, so the frame is drawn as sharp as the screen shows
  // it. The frame is 1280 x 1000, or the screen's size in fullscreen; the program
  // learns the scale (canvas pixels per frame unit) from canvasScale.
  var scale = 1;
  function fitCanvas() {
    var canvas = Module.canvas;
    var ratio = window.devicePixelRatio || 1;
    var width = FRAME_WIDTH, height = FRAME_HEIGHT, shown;
    if (document.fullscreenElement === canvas) {
      width = screen.width;
      height = screen.height;
      shown = screen.width;
    } else {
      shown = canvas.getBoundingClientRect().width || FRAME_WIDTH;  // 0 while hidden
    }
    scale = Math.min(2, shown * ratio / width);
    var w = Math.max(1, Math.round(width * scale)), h = Math.max(1, Math.round(height * scale));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    return scale;
  }
  document.addEventListener('fullscreenchange', fitCanvas);
  window.addEventListener('resize', fitCanvas);
  if (typeof ResizeObserver === 'function') new ResizeObserver(function () { fitCanvas(); }).observe(Module.canvas);

  // Keys pressed with Ctrl, Alt or Meta held are the browser's (Ctrl+F finds,
  // Ctrl+R reloads): the program never sees them, nor their release. Super+W
  // stays the program's own; the modifier keys themselves reach it as on the
  // desktop. Tab, which the program has no use for, moves the focus.
  var MODIFIERS = { Control: 1, Alt: 1, Meta: 1, OS: 1, Shift: 1, AltGraph: 1 };
  var browserKeys = {};
  function browserKey(e) {
    if (MODIFIERS[e.key]) return false;
    return e.key === 'Tab' || e.ctrlKey || e.altKey || (e.metaKey && e.code !== 'KeyW');
  }
  window.addEventListener('keydown', function (e) {
    if (!browserKey(e)) return;
    browserKeys[e.code] = true;
    e.stopImmediatePropagation();
  }, true);
  window.addEventListener('keypress', function (e) {
    if (browserKey(e)) e.stopImmediatePropagation();
  }, true);
  window.addEventListener('keyup', function (e) {
    if (!browserKeys[e.code]) return;
    delete browserKeys[e.code];
    e.stopImmediatePropagation();
  }, true);
  // The keys a focused page control uses itself (Space and Enter on a button,
  // the arrows on the speed, any key in a list or a dialog) stay with it: the
  // program, listening on the window, never sees them.
  function controlKey(e) {
    var t = e.target;
    if (!t || !t.closest || t === Module.canvas) return false;
    if (t.closest('dialog') || t.closest('select')) return true;
    if (t.matches('input[type=range]')) return /^(Arrow|Page|Home$|End$)/.test(e.key);
    if (t.closest('button, a, summary')) return e.key === ' ' || e.key === 'Enter';
    return false;
  }
  ['keydown', 'keypress', 'keyup'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      if (controlKey(e)) e.stopImmediatePropagation();
    });
  });

  // The page's own controls: each asks the program for what the canvas's control does.
  function control(call, arg) {
    onGesture();
    if (!Module['_' + call]) return;
    Module._quorvel_page_gesture();
    Module['_' + call](arg);
  }
  var seedParam = /^\d{1,10}$/.test(new URLSearchParams(location.search).get('seed') || '') ?
    Number(new URLSearchParams(location.search).get('seed')) : -1;

  return {
    openAudio: openAudio,
    pauseAudio: pauseAudio,
    closeAudio: closeAudio,
    fetchMusic: fetchMusic,
    toggleFullscreen: toggleFullscreen,
    fitCanvas: fitCanvas,
    canvasScale: function () { return scale; },
    // The page's buttons: a key (raylib numbering) down or up.
    key: function (key, down) {
      onGesture();
      if (Module._quorvel_page_key) Module._quorvel_page_key(key, down ? 1 : 0);
    },
    // The seed of the first people (the link's ?seed=, else the clock's seconds,
    // as time() gives the desktop's), or a fresh one for new people.
    seed: function (fresh) {
      if (!fresh && seedParam >= 0 && seedParam <= 4294967295) return seedParam;
      if (!fresh) return Math.floor(Date.now() / 1000);
      return crypto.getRandomValues(new Uint32Array(1))[0];
    },
    step: function () { control('quorvel_page_step'); },
    play: function () { control('quorvel_page_play'); },
    speed: function (value) { control('quorvel_page_speed', value); },
    selectPerson: function (id) { control('quorvel_page_select_person', id); },
    selectBubble: function (id) { control('quorvel_page_select_bubble', id); },
    // "Move to": the inspected person to bubble `id`, as a drop there; and where a person is.
    move: function (id) { control('quorvel_page_move', id); },
    bubbleOf: function (id) { return Module._quorvel_page_bubble_of ? Module._quorvel_page_bubble_of(id) : -1; },
    // What the canvas shows (seed, tick, playing, speed, selection, the panel's lines); null before the start.
    state: function () {
      if (!Module._quorvel_page_state) return null;
      var text = UTF8ToString(Module._quorvel_page_state());
      return text === '{}' ? null : JSON.parse(text);
    },
    audioContext: function () { return context; },
    audioNode: function () { return node; },
    // How the mix reaches the speakers: 'worklet', 'buffers', or null before it does.
    audioRoute: function () { return node ? 'worklet' : queue ? 'buffers' : null; },
    firstFrame: function () {
      framed = true;
      // A gesture the page saw before the program ran (a click while it
      // loaded): sound from now on, asked for between frames, as the browser
      // has allowed it since.
      if (Module.page && Module.page.gestured) setTimeout(onGesture, 0);
      page('firstFrame');
    },
    stopped: function () {
      closeAudio();
      page('stopped');
    },
  };
})();

// ---- scenarios: a session is its seed and its moves ----
// The link's moves (?moves=120.3.2,300.7.0) and an experiment file's condition
// (?experiment=URL&condition=NAME) reach the program here; the session comes
// back as the page's Share link and as an experiment file ("Save as experiment").
(function (quorvel) {
  'use strict';
  var params = new URLSearchParams(location.search);
  // Handed to the program (src/main.cpp's textFromPage), by number.
  var texts = ['', '', ''];  // the moves, the experiment file, the condition
  // 1,000 moves of the longest form fit; more is cut, and refused as a whole.
  texts[0] = (params.get('moves') || '').slice(0, 24000);
  texts[2] = (params.get('condition') || '').slice(0, 1000);
  function say(what, arg) {
    if (Module.page && Module.page[what]) Module.page[what](arg);
  }
  quorvel.scenarioText = function (what) { return texts[what]; };
  quorvel.scenarioRefused = function (message) { say('scenarioRefused', message); };
  // A condition of an experiment file's text, from tick 0; false when the program refused it.
  quorvel.replayExperiment = function (text, seed) {
    if (!Module._quorvel_page_replay_experiment) return false;
    texts[1] = text;
    var replayed = Module._quorvel_page_replay_experiment(seed >= 0 ? 1 : 0, seed >= 0 ? seed : 0);
    texts[1] = '';
    return !!replayed;
  };
  quorvel.stopAt = function (tick) { if (Module._quorvel_page_stop_at) Module._quorvel_page_stop_at(tick); };
  quorvel.experimentText = function () {
    return Module._quorvel_page_experiment ? UTF8ToString(Module._quorvel_page_experiment()) : '';
  };
  // Each tick's bubble numbers from `from` on: [{ tick, bubble, population, similarity, consensus }].
  quorvel.history = function (from) {
    if (!Module._quorvel_page_history) return [];
    var text = UTF8ToString(Module._quorvel_page_history(from | 0));
    return text.split('\n').filter(Boolean).map(function (line) {
      var f = line.split(',');
      return { tick: Number(f[0]), bubble: Number(f[1]), population: Number(f[2]), similarity: f[3], consensus: f[4], row: line };
    });
  };
})(Module.quorvel);
