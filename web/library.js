// Link-time overrides for the page's module (emcc --js-library).
mergeInto(LibraryManager.library, {
  // The module is built without threads: however many cores the browser reports, a thread
  // cannot be started, so the recorder encodes its frames on this one.
  emscripten_num_logical_cores: function() {
    return 1;
  },
});
