// Link-time overrides for the page's module (emcc --js-library).
mergeInto(LibraryManager.library, {
  // The module is built without threads: however many cores the browser reports, a thread
  // cannot be started, so the recorder encodes its frames on this one.
  emscripten_num_logical_cores: function() {
    return 1;
  },
  // The live run's screen changed at a retrace: the page draws on its next animation frame.
  kx_screen_changed: function() {
    if (Module['onScreenChange']) Module['onScreenChange']();
  },
});
