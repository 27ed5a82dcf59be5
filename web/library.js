// Link-time overrides for the page's module (emcc --js-library).
mergeInto(LibraryManager.library, {
  // The module is built without threads: however many cores the browser reports, a thread
  // cannot be started, so the recorder encodes its frames on this one.
  emscripten_num_logical_cores: function() {
    return 1;
  },
  // The live run reached the time of a retrace that changed the screen: the page draws now.
  kx_screen_changed: function() {
    if (Module['onScreenChange']) Module['onScreenChange']();
  },
  // A seek of the live run landed (machine milliseconds).
  kx_seeked: function(ms) {
    if (Module['onSeeked']) Module['onSeeked'](ms);
  },
  // The live run's sleep: one timer to the next retrace, or none while paused; kx_wake ends it
  // early (play, stop). The wake-up comes after the JavaScript that asked for it has returned,
  // never inside another call into the module.
  kx_wait__deps: ['$Asyncify', '$callUserCallback'],
  kx_wait: function(ms) {
    Asyncify.handleSleep(function(wakeUp) {
      var timer = 0;
      var go = function() {
        if (Module['kxWake'] !== go) return;
        Module['kxWake'] = null;
        clearTimeout(timer);
        callUserCallback(wakeUp);
      };
      Module['kxWake'] = go;
      if (ms >= 0) timer = setTimeout(go, ms);
    });
  },
  // A recording's frame coders (kx98.js gives the module Module['gifCoders'] for one, a
  // Batch): how many workers compress its frames; 0 when none, and the recording compresses
  // them itself.
  kx_gif_coders: function() {
    var c = Module['gifCoders'];
    return c ? c.count : 0;
  },
  kx_gif_post: function(p, n) {
    Module['gifCoders'].post(HEAPU8.subarray(p, p + n));
  },
  // Sleep until the coders have answered: the bytes kx_gif_take then writes, or -1.
  kx_gif_collect__deps: ['$Asyncify', '$callUserCallback'],
  kx_gif_collect: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['gifCoders'].collect().then(function(n) {
        callUserCallback(function() {
          wakeUp(n);
        });
      });
    });
  },
  kx_gif_finish__deps: ['$Asyncify', '$callUserCallback'],
  kx_gif_finish: function(p, n) {
    var colours = HEAPU8.slice(p, p + n);
    return Asyncify.handleSleep(function(wakeUp) {
      Module['gifCoders'].finish(colours).then(function(total) {
        callUserCallback(function() {
          wakeUp(total);
        });
      });
    });
  },
  kx_gif_take: function(p) {
    Module['gifCoders'].take(HEAPU8, p);
  },
  kx_gif_failure: function(p, size) {
    stringToUTF8(Module['gifCoders'].failure || '', p, size);
  },
  kx_wake: function() {
    var go = Module['kxWake'];
    if (go) queueMicrotask(go);
  },
});
