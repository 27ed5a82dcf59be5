// kx98 in the browser: the embedding interface over the WebAssembly machine (linked after the
// module's own loader, so createKx98Module is in scope here).
//
//   const player = kx98.mount(canvas, {ems: 1024, lines: 25});
//   player.addEventListener('end', (e) => console.log(e.detail.status));
//
// Each run gets a module instance of its own: the kit binds one machine at a time, and a
// recording or definit must not disturb the logo that is playing.
(function (root) {
  'use strict';

  const factory = typeof createKx98Module === 'function' ? createKx98Module : null;
  const W = 640;
  const H = 400;
  // Where the .wasm lies: beside this script unless the options say otherwise.
  const scriptUrl =
    typeof document !== 'undefined' && document.currentScript ? document.currentScript.src : '';

  // PC-9801 key code and character code of the host keys that have one; any other key is
  // delivered as the space bar, which ends the logo just as well.
  const KEYS = {
    Escape: [0x00, 0x1b],
    Backspace: [0x0e, 0x08],
    Tab: [0x0f, 0x09],
    Enter: [0x1c, 0x0d],
    ' ': [0x34, 0x20],
    PageUp: [0x36, 0x00],
    PageDown: [0x37, 0x00],
    Insert: [0x38, 0x00],
    Delete: [0x39, 0x7f],
    ArrowUp: [0x3a, 0x0b],
    ArrowLeft: [0x3b, 0x08],
    ArrowRight: [0x3c, 0x0c],
    ArrowDown: [0x3d, 0x0a],
    Home: [0x3e, 0x1e],
  };
  const SPACE = KEYS[' '];
  const VF2 = [0x53, 0x00];  // F12 twice

  // The player's own keys are kx98's (F12, then a key; the module routes them, see onInput);
  // their help lines, as the module lists them, fill this once the first module is loaded.
  const HOST_KEYS = [];

  // The words of the player and of the page in the reader's language: the catalogue's
  // (po/ja.po, built into this script as KX98_MESSAGES, keyed by the English text), English
  // where it has none. The first language of the browser's list that there is a catalogue
  // for (English counting as one), English otherwise; setLanguage() changes it.
  const CATALOGUES = typeof KX98_MESSAGES === 'object' && KX98_MESSAGES ? KX98_MESSAGES : {};
  const LANGUAGES = ['en'].concat(Object.keys(CATALOGUES).filter((l) => l !== 'en'));
  function pickLanguage(list) {
    for (const tag of list) {
      const l = String(tag).toLowerCase().split(/[-_]/)[0];
      if (LANGUAGES.includes(l)) return l;
    }
    return 'en';
  }
  let language = pickLanguage(typeof navigator === 'object' && navigator
    ? navigator.languages || [navigator.language || 'en'] : ['en']);
  // text in the language, with {0}, {1}... replaced by the arguments.
  function tr(text, ...args) {
    const table = CATALOGUES[language];
    const t = (table && table[text]) || text;
    return t.replace(/\{(\d+)\}/g, (all, n) => (n < args.length ? String(args[n]) : all));
  }
  const N_ = (text) => text;  // a text translated where it is shown

  // A value as a message shows it: strings quoted, elements by their tag.
  function describe(v) {
    if (v === null) return 'null';
    if (typeof v === 'string') return JSON.stringify(v);
    if (typeof v === 'bigint') return String(v) + 'n';
    if (typeof v === 'function') return tr('a function');
    if (typeof v !== 'object') return String(v);
    if (Array.isArray(v)) return tr('an array');
    if (typeof v.nodeType === 'number' && typeof v.localName === 'string') {
      return v.nodeType === 1 ? tr('a <{0}> element', v.localName) : tr('a {0} node', v.nodeName);
    }
    const name = v.constructor && v.constructor.name;
    if (!name || name === 'Object') return tr('an object');
    return /^[AEIOU]/.test(name) ? tr('an {0}', name) : tr('a {0}', name);
  }
  const TYPE_NAMES = {string: N_('a string'), number: N_('a number'), boolean: N_('a boolean'),
                      undefined: N_('an undefined'), symbol: N_('a symbol'), bigint: N_('a bigint'),
                      function: N_('a function')};

  // The checks of the options: each takes the option's name and value, throws TypeError for a
  // value of the wrong type and RangeError for one out of range, and returns the value as
  // kx98's command line writes it. The ranges are those of kx98's own parser, which checks the
  // words again.
  const SECONDS_MAX = 24 * 3600;
  function wrongType(name, v, what) {
    if (v === null || typeof v === 'object') {
      return new TypeError(tr('kx98: {0}: {1} is not {2}', name, describe(v), what));
    }
    return new TypeError(tr('kx98: {0}: {1} is {2}, not {3}', name, describe(v),
      tr(TYPE_NAMES[typeof v] || typeof v), what));
  }
  function boolean(name, v) {
    if (typeof v !== 'boolean') throw wrongType(name, v, tr('true or false'));
    return v;
  }
  function wholeNumber(min, max) {
    return (name, v) => {
      name = tr(name);
      if (typeof v !== 'number') throw wrongType(name, v, tr('a whole number from {0} to {1}', min, max));
      if (!Number.isInteger(v)) throw new TypeError(tr('kx98: {0}: {1} is not a whole number', name, describe(v)));
      if (v < min || v > max) throw new RangeError(tr('kx98: {0}: {1} is not from {2} to {3}', name, v, min, max));
      return String(v);
    };
  }
  function oneOf(values) {
    return (name, v) => {
      const shown = values.map(describe);
      const list = shown.length === 2 ? tr('{0} or {1}', ...shown) : tr('one of {0}', shown.join(', '));
      if (typeof v !== typeof values[0]) throw wrongType(name, v, list);
      if (!values.includes(v)) throw new RangeError(tr('kx98: {0}: {1} is not {2}', name, describe(v), list));
      return String(v);
    };
  }
  function clock(name, v) {
    if (typeof v !== 'string') throw wrongType(name, v, tr('a time of day "HH:MM:SS"'));
    if (!/^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$/.test(v)) {
      throw new RangeError(tr('kx98: {0}: {1} is not a time of day HH:MM:SS', name, describe(v)));
    }
    return v;
  }
  // Machine seconds to the nanosecond, as the command line writes them ("2.5", not "2.5e0").
  function seconds(above) {
    return (name, v) => {
      const what = above ? tr('a number of seconds above 0 and at most {0}', SECONDS_MAX)
        : tr('a number of seconds from 0 to {0}', SECONDS_MAX);
      if (typeof v !== 'number') throw wrongType(name, v, what);
      if (!Number.isFinite(v)) throw new TypeError(tr('kx98: {0}: {1} is not a finite number', name, v));
      const word = v.toFixed(9).replace(/\.?0+$/, '');
      if (v < 0 || v > SECONDS_MAX || (above && (word === '0' || word === '-0'))) {
        throw new RangeError(tr('kx98: {0}: {1} is not {2}', name, v, what));
      }
      return word;
    };
  }
  function secondsList(name, v) {
    const one = seconds(false);
    if (!Array.isArray(v)) return [one(name, v)];
    return v.map((t, k) => one(name + '[' + k + ']', t));
  }
  function url(name, v) {
    if (typeof v !== 'string' && !(typeof URL === 'function' && v instanceof URL)) {
      throw wrongType(name, v, tr('a URL (a string)'));
    }
    return String(v);
  }

  // The machine options, by the names of the page and of kx98's command line.
  const MACHINE_OPTIONS = {
    ems: ['--ems', wholeNumber(0, 32768)],
    lines: ['--lines', oneOf([20, 25])],
    textExt: ['--text-ext', oneOf(['none', 'c0a3', '5454'])],
    fkeyLine: ['--fkey-line', (n, v) => (boolean(n, v) ? 'on' : 'off')],
    clock: ['--clock', clock],
    keyAt: ['--key-at', secondsList],
    opCostUs: ['--op-cost-us', wholeNumber(0, 1000000)],
    maxMachineSeconds: ['--max-machine-seconds', seconds(true)],
  };
  const RECORD_OPTIONS = Object.assign({}, MACHINE_OPTIONS, {once: ['--once', boolean]});
  const PLAYER_OPTIONS = Object.assign({}, MACHINE_OPTIONS, {
    autoplay: [null, boolean],
    reducedMotion: [null, boolean],
    wasm: [null, url],
  });
  const PAGE_NAMES = Object.keys(RECORD_OPTIONS).map((k) => [RECORD_OPTIONS[k][0], k]);

  // Checks options against a table before anything runs; returns kx98's command line for them,
  // one option a line as --name=value. undefined stands for an option not given.
  function commandLine(table, options) {
    if (options === undefined || options === null) return '';
    if (typeof options !== 'object' || Array.isArray(options)) {
      throw new TypeError(tr('kx98: the options must be an object, got {0}', describe(options)));
    }
    const words = [];
    for (const key of Object.keys(options)) {
      if (!Object.prototype.hasOwnProperty.call(table, key)) {
        throw new TypeError(tr('kx98: unknown option {0} (the options are {1})', JSON.stringify(key),
          Object.keys(table).join(', ')));
      }
      const value = options[key];
      if (value === undefined) continue;
      const [cli, check] = table[key];
      const checked = check(key, value);
      if (!cli) continue;
      if (cli === '--once') {
        if (checked) words.push(cli);
        continue;
      }
      for (const word of [].concat(checked)) words.push(cli + '=' + word);
    }
    return words.join('\n');
  }

  // The machine options as kx98's command line writes them, one a line; throws TypeError or
  // RangeError for options the page refuses.
  function machineArgs(options) {
    return commandLine(RECORD_OPTIONS, options);
  }

  // kx98's own failure text in the page's words: its options by the page's names, without the
  // pointer to a command's --help.
  function pageWords(text) {
    text = text.replace(/ \(see kx98 [a-z]+ --help\)$/, '');
    for (const [cli, name] of PAGE_NAMES) text = text.split(cli).join(name);
    return 'kx98: ' + text;
  }

  // What the module's last call failed with: a RangeError when kx98's parser refused one of
  // the options (the page's checks should have refused it first), an Error otherwise.
  function failure(m) {
    const text = pageWords(m.UTF8ToString(m._kx_error()) || tr('failed'));
    return m.UTF8ToString(m._kx_error_option()) ? new RangeError(text) : new Error(text);
  }

  function destroyedError() {
    return new Error(tr('kx98: the player was destroyed'));
  }

  // A page opened from a file cannot fetch the .wasm (browsers refuse file:// to fetch), but
  // it can run a script beside it: kx98-wasm.js (kx98-def-wasm.js for kx98.def's) holds the
  // same bytes as base64 in the global name, loaded only then.
  function wasmFromScript(url, name) {
    const src = url.replace(/\.wasm$/, '-wasm.js');
    return new Promise((resolve, reject) => {
      if (root[name]) return resolve(root[name]);
      const s = document.createElement('script');
      s.src = src;
      s.onload = () => (root[name] ? resolve(root[name]) : reject(new Error(tr('empty'))));
      s.onerror = () => reject(new Error(tr('no {0}', src)));
      document.head.appendChild(s);
    }).then((base64) => {
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      return bytes;
    });
  }

  // The compiled modules, each shared by every instance of it: the player's (kx98.wasm),
  // kx98.def's (kx98-def.wasm) and the frame coders' (kx98-gif.wasm), by the global name of
  // their bytes as a script.
  const compiled = {kx98Wasm: null, kx98DefWasm: null, kx98GifWasm: null};
  function compile(url, name = 'kx98Wasm') {
    if (!compiled[name]) {
      const local = /^file:/.test(url) && typeof document !== 'undefined';
      const bytes = local ? wasmFromScript(url, name) : fetch(url).then((r) => {
        if (!r.ok) throw new Error(tr('kx98: cannot load {0} ({1})', url, r.status));
        return r.arrayBuffer();
      });
      const module = bytes
        .catch((e) => {
          if (/^kx98:/.test(e.message)) throw e;
          throw new Error(tr('kx98: cannot load {0} ({1})', url, e.message));
        })
        .then((b) => WebAssembly.compile(b));
      compiled[name] = module;
      module.catch(() => {
        if (compiled[name] === module) compiled[name] = null;
      });
    }
    return compiled[name];
  }

  // The recorder's frame coders (web/frame_coders.js): the pool of Web Workers a recording
  // spreads its frames over, once it is ready; null until then.
  const coders = (url) => KX98_FRAME_CODERS.coders(url, compile);

  // A module instance of its own, with the .wasm at url (beside this script when not given).
  function instance(wasm, onScreenChange, onSeeked) {
    if (!factory) return Promise.reject(new Error(tr('kx98: the module loader is missing')));
    const url = wasm || new URL('kx98.wasm', scriptUrl || root.location.href).href;
    const printed = [];
    return compile(url).then((compiledModule) => factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiledModule, imports).then((inst) => receive(inst),
          (e) => console.error(e));
        return {};
      },
      onScreenChange: () => onScreenChange && onScreenChange(),
      // Called inside the module's run: the page hears of it once that call is over.
      onSeeked: (ms) => onSeeked && queueMicrotask(() => onSeeked(ms)),
      print: (s) => printed.push(s),
      printErr: (s) => printed.push(s),
    })).then((m) => {
      m.printed = printed;
      const keys = JSON.parse(m.UTF8ToString(m._kx_host_keys()));
      m.hostCommands = keys.commands;  // by their numbers
      if (!HOST_KEYS.length) HOST_KEYS.push(...keys.help);
      return m;
    });
  }

  // What the module's key router makes of a key press (kx_host_key): 0 nothing, 1 the machine's
  // key, 2 + n command n. The code goes through the module's buffer, not ccall, which cannot
  // call in while the live run sleeps.
  function hostKey(m, code, alt) {
    const p = m._kx_key_code_buffer();
    const n = Math.min(code.length, 31);
    for (let i = 0; i < n; ++i) m.HEAPU8[p + i] = code.charCodeAt(i) & 0x7f;
    m.HEAPU8[p + n] = 0;
    return m._kx_host_key(p, alt ? 1 : 0);
  }

  function bytesOf(m) {
    const p = m._kx_output();
    return m.HEAPU8.slice(p, p + m._kx_output_size());
  }

  function isCanvas(c) {
    return typeof c === 'object' && c !== null && c.nodeType === 1 && c.localName === 'canvas' &&
      typeof c.getContext === 'function';
  }
  // The canvases that have a live player.
  const mounted = new WeakMap();

  class Player extends EventTarget {
    // Checks the target and the options before anything is changed (TypeError, RangeError),
    // refuses a canvas that has a live player (Error), then takes the canvas.
    constructor(canvas, options) {
      super();
      if (!isCanvas(canvas)) {
        throw new TypeError(tr('kx98.mount: the target must be a <canvas> element, got {0}', describe(canvas)));
      }
      this.args = commandLine(PLAYER_OPTIONS, options);
      if (mounted.has(canvas)) {
        throw new Error(tr('kx98.mount: the canvas already has a player: destroy() it first'));
      }
      mounted.set(canvas, this);
      this.canvas = canvas;
      this.options = Object.assign({}, options || {});
      canvas.width = W;
      canvas.height = H;
      // desynchronized: the canvas goes to the display without the page's own frame (in
      // headless Chromium that halves what each new picture costs).
      this.ctx = canvas.getContext('2d', {alpha: false, desynchronized: true});
      this.image = null;  // over the module's picture (kx_rgba), made again when that moves
      this.m = null;        // the live run's instance
      this.running = false;  // kx_play has not returned
      this.paused = false;
      this.status = null;    // exit status once the run ended
      this.generation = 0;   // the run the callbacks belong to
      this.seeks = [];       // the resolves of seek()s not yet landed
      this.destroyed = false;
      this.input = (e) => this.onInput(e);
      canvas.addEventListener('keydown', this.input);
      canvas.addEventListener('pointerdown', this.input);
      const reduce =
        this.options.reducedMotion !== undefined
          ? this.options.reducedMotion
          : !!(root.matchMedia && root.matchMedia('(prefers-reduced-motion: reduce)').matches);
      const autoplay = this.options.autoplay !== undefined ? this.options.autoplay : !reduce;
      // The machine as the filer leaves it, on screen at once; the logo starts now or on play().
      // destroy() rejects ready if it has not settled by then.
      this.ready = new Promise((resolve, reject) => {
        this.settleReady = reject;
        this.prepare().then(() => {
          if (this.destroyed) return;
          if (autoplay) this.play().catch(() => {});
          else this.setPaused(true);
          resolve(this);
        }, (e) => {
          if (this.destroyed) return;
          reject(e);
          this.dispatchEvent(new CustomEvent('error', {detail: e}));
        });
      });
      // The failure is the 'error' event's too: a page that awaits nothing sees no stray rejection.
      this.ready.catch(() => {});
    }

    // Whether F12 came: the next key is the player's.
    get hostKey() {
      return !!(this.m && this.m._kx_host_armed());
    }

    // Throws once the player is destroyed.
    alive() {
      if (this.destroyed) throw destroyedError();
    }

    // A fresh machine for the run; the promise settles once it is on screen (or superseded).
    prepare() {
      const generation = ++this.generation;
      this.pending = instance(this.options.wasm, () => {
        if (generation === this.generation) this.draw();
      }, (ms) => {
        if (generation === this.generation) this.landed(ms / 1000);
      }).then((m) => {
        if (generation !== this.generation) return;
        if (m.ccall('kx_setup', 'number', ['string'], [this.args]) !== 0) throw failure(m);
        this.m = m;
        this.status = null;
        this.draw(true);
      });
      return this.pending;
    }

    // Starts the logo, or goes on after a pause.
    play() {
      if (this.destroyed) return Promise.reject(destroyedError());
      if (!this.m) {
        // The machine is still being made: once it is, unless another replaced it meanwhile.
        const pending = this.pending;
        return pending.then(() => {
          this.alive();
          if (!this.m && pending === this.pending) throw new Error(tr('kx98: the player has no machine'));
          return this.play();
        });
      }
      if (this.running) {
        this.setPaused(false, this.paused);
        return Promise.resolve();
      }
      if (this.status !== null) return this.replay();
      this.setPaused(false);
      this.run();
      return Promise.resolve();
    }

    // Runs the module's live run (kx_play), paused or not as the player is.
    run() {
      const m = this.m;
      const generation = this.generation;
      this.running = true;
      this.status = null;
      const over = (fn) => (value) => {
        if (generation !== this.generation) return;
        this.running = false;
        fn(value);
      };
      m.ccall('kx_play', 'number', [], [], {async: true}).then(over((status) => {
        if (status === -2) {
          this.dispatchEvent(new CustomEvent('error', {detail: failure(m)}));
          return;
        }
        this.draw(true);
        this.status = status;
        this.dispatchEvent(new CustomEvent('end', {detail: {status}}));
      }), over((e) => this.dispatchEvent(new CustomEvent('error', {detail: e}))));
    }

    // Goes to machine time seconds (0 to 86400): the machine runs there unseen, again from
    // power-on when that lies behind it, with the keys pressed before then; paused or at the
    // speed it was. Past the program's end it stops at the end. The promise (and the 'seeked'
    // event's detail.time) gives the machine time it landed at. A run that ended starts again;
    // one not yet started starts there.
    seek(time) {
      let t;
      try {
        this.alive();
        t = Number(seconds(false)('seek', time));
      } catch (e) {
        return Promise.reject(e);
      }
      if (!this.m) return this.pending.then(() => this.seek(t));
      return new Promise((resolve, reject) => {
        this.seeks.push({resolve, reject});
        this.m._kx_seek(t * 1000);
        if (!this.running) this.run();
      });
    }

    // A seek landed: its picture on the canvas, its promises kept.
    landed(time) {
      if (this.destroyed) return;
      this.draw(true);
      for (const s of this.seeks.splice(0)) s.resolve(time);
      this.dispatchEvent(new CustomEvent('seeked', {detail: {time}}));
    }

    pause() {
      this.alive();
      this.setPaused(true);
    }

    // resumed: the run goes on from a pause ('play' says so in detail.resumed), not from its
    // start.
    setPaused(paused, resumed = false) {
      this.paused = paused;
      if (this.m) this.m._kx_pause(paused ? 1 : 0);
      this.dispatchEvent(new CustomEvent(paused ? 'pause' : 'play', paused ? {} : {detail: {resumed}}));
    }

    // The logo again from the start, on a fresh machine.
    replay() {
      if (this.destroyed) return Promise.reject(destroyedError());
      if (this.m && this.running) this.m._kx_stop();
      this.running = false;
      this.m = null;
      this.paused = false;
      for (const s of this.seeks.splice(0)) s.reject(new Error(tr('kx98: replayed before the seek landed')));
      return this.prepare().then(() => this.play());
    }

    // One retrace more while paused: the machine runs to the next retrace and holds there
    // before step() returns, time() moved on and the picture drawn; then a 'step' event
    // (detail.time). False when not paused.
    step() {
      this.alive();
      const m = this.m;
      if (!(m && this.running && this.paused && m._kx_step())) return false;
      // The held run sleeps until woken (web/library.js); woken here rather than after this
      // task, it has taken the step when this returns. From a listener called inside the module
      // the run is awake and takes the step itself.
      if (m.kxWake) m.kxWake();
      if (this.m === m) this.dispatchEvent(new CustomEvent('step', {detail: {time: this.time()}}));
      return true;
    }

    // A player's command: pause and step are carried out here, the speeds by the module, and
    // every command is a 'command' event (detail.command) for the page.
    command(name) {
      this.alive();
      if (name === 'pause') {
        if (this.running && !this.paused) this.pause();
        else this.play().catch(() => {});  // a failure is the 'error' event's
      } else if (name === 'step') {
        this.step();
      } else if (this.m) {
        this.m._kx_command(this.m.hostCommands.indexOf(name));
        // A seek key once the run ended (or before it began) starts it there.
        if (/^seek-/.test(name) && !this.running) this.run();
      }
      this.dispatchEvent(new CustomEvent('command', {detail: {command: name}}));
    }

    // A key press now (PC-9801 key and character code, 0 to 255; the space bar without
    // arguments).
    key(scan, code) {
      this.alive();
      if (scan === undefined) [scan, code] = SPACE;
      wholeNumber(0, 255)(N_('key code'), scan);
      if (code !== undefined) wholeNumber(0, 255)(N_('character code'), code);
      if (!this.m) return;
      if (this.m._kx_key(scan, code === undefined ? 0 : code) !== 0) throw failure(this.m);
    }

    onInput(e) {
      this.alive();
      if (e.type !== 'keydown') {
        if (this.running && !this.paused) this.key();
        return;
      }
      if (e.repeat || !this.m) return;
      const m = this.m;
      const armed = !!m._kx_host_armed();
      const action = hostKey(m, e.code, e.altKey);
      // F12 and the key after it are the player's, not the browser's.
      if (action >= 2 || armed !== !!m._kx_host_armed()) e.preventDefault();
      if (action >= 2) {
        this.command(m.hostCommands[action - 2]);
        return;
      }
      if (action === 0) return;
      if (armed) {
        if (this.running) this.key(VF2[0], VF2[1]);  // F12 twice
        return;
      }
      if (!this.running || e.ctrlKey || e.altKey || e.metaKey) return;
      const k = KEYS[e.key] || SPACE;
      e.preventDefault();
      this.key(k[0], k[1]);
    }

    // Machine time in seconds.
    time() {
      this.alive();
      return this.m ? this.m._kx_time_ms() / 1000 : 0;
    }

    // Copies what changed on the machine's screen into the canvas; between two retraces
    // nothing can have.
    draw(force) {
      this.alive();
      const m = this.m;
      if (!m) return;
      const vsync = m._kx_vsync();
      if (!force && vsync === this.drawnVsync) return;
      this.drawnVsync = vsync;
      const changed = m._kx_frame();
      if (changed < 0) {
        this.dispatchEvent(new CustomEvent('error', {detail: failure(m)}));
        return;
      }
      if (!changed) return;
      const base = m._kx_rgba();
      const heap = m.HEAPU8.buffer;
      if (!this.image || this.image.data.buffer !== heap || this.image.data.byteOffset !== base) {
        this.image = new ImageData(new Uint8ClampedArray(heap, base, W * H * 4), W, H);
      }
      this.ctx.putImageData(this.image, 0, 0, m._kx_dirty(0), m._kx_dirty(1), m._kx_dirty(2),
        m._kx_dirty(3));
      this.dispatchEvent(new CustomEvent('frame'));
    }

    // Runs work on a module instance of its own once the player's checks pass; rejects once
    // the player is destroyed.
    job(work) {
      if (this.destroyed) return Promise.reject(destroyedError());
      return instance(this.options.wasm).then((m) => {
        this.alive();
        return work(m);
      });
    }

    // Runs work on the recordings' module instance, one recording after another. The instance
    // is kept for the next recording (memory it has touched costs a recording far less than
    // new memory, and it is instantiated already) until a while unused, a recording fails or
    // the player is destroyed.
    recording(work) {
      if (this.destroyed) return Promise.reject(destroyedError());
      const turn = (this.recordings || Promise.resolve()).catch(() => {}).then(() => {
        this.alive();
        clearTimeout(this.recorderTimer);
        if (!this.recorder) this.recorder = instance(this.options.wasm);
        const made = this.recorder;
        return made.then((m) => {
          this.alive();
          m.printed.length = 0;
          return work(m);
        }).catch((e) => {
          if (this.recorder === made) this.recorder = null;
          throw e;
        });
      }).finally(() => {
        clearTimeout(this.recorderTimer);
        this.recorderTimer = setTimeout(() => {
          this.recorder = null;
        }, KX98_FRAME_CODERS.idleMs);
      });
      this.recordings = turn;
      return turn;
    }

    // The recording kx98 record makes with these machine options (those of the player
    // unless given), as a GIF.
    recordGif(options) {
      let args;
      try {
        this.alive();
        commandLine(RECORD_OPTIONS, options);
        // The player's machine options, each given one instead.
        const o = {};
        for (const k of Object.keys(MACHINE_OPTIONS)) o[k] = this.options[k];
        for (const [k, v] of Object.entries(options || {})) if (v !== undefined) o[k] = v;
        args = machineArgs(o);
      } catch (e) {
        return Promise.reject(e);
      }
      const coderWasm = new URL('kx98-gif.wasm',
        this.options.wasm || scriptUrl || root.location.href).href;
      return this.recording((m) => {
        const pool = coders(coderWasm);
        const batch = pool && pool.batch();
        m.gifCoders = batch;
        // It sleeps while the coders finish the last frames.
        const run = new Promise((resolve) =>
          resolve(m.ccall('kx_record', 'number', ['string'], [args], {async: true})));
        return run.finally(() => batch && batch.close()).then((status) => {
          // A run that failed may have left the instance in any state.
          if (status !== 0) this.recorder = null;
          if (status === 2 && m._kx_output_size() === 0) throw failure(m);
          return new Blob([bytesOf(m)], {type: 'image/gif'});
        });
      });
    }

    // The kx.def definit writes on a machine of the player's options.
    definit() {
      return this.job((m) => {
        const status = m.ccall('kx_definit', 'number', ['string'], [this.args]);
        if (status !== 0) throw failure(m);
        return bytesOf(m);
      });
    }

    // The machine trace of the live run so far, JSON Lines.
    trace() {
      this.alive();
      return this.m ? this.m.UTF8ToString(this.m._kx_trace()) : '';
    }

    // The name kx98 play gives a screenshot at the present machine time (kx98-SSSSS.mmms.png).
    screenshotName() {
      this.alive();
      return this.m ? this.m.UTF8ToString(this.m._kx_screenshot_name()) : 'kx98-00000.000s.png';
    }

    // The screen at the present machine time, as a PNG.
    screenshot() {
      if (this.destroyed) return Promise.reject(destroyedError());
      return new Promise((resolve, reject) =>
        this.canvas.toBlob((b) => {
          if (this.destroyed) reject(destroyedError());
          else if (b) resolve(b);
          else reject(new Error(tr('kx98: no PNG')));
        }, 'image/png'));
    }

    // Stops the run and lets go of the canvas (listeners, the canvas's player); every method
    // then throws, or rejects, with an Error that says so. Again: nothing more.
    destroy() {
      if (this.destroyed) return;
      this.destroyed = true;
      clearTimeout(this.recorderTimer);
      this.recorder = null;
      if (this.m && this.running) this.m._kx_stop();
      ++this.generation;
      this.m = null;
      this.running = false;
      this.canvas.removeEventListener('keydown', this.input);
      this.canvas.removeEventListener('pointerdown', this.input);
      if (mounted.get(this.canvas) === this) mounted.delete(this.canvas);
      this.settleReady(destroyedError());
      for (const s of this.seeks.splice(0)) s.reject(destroyedError());
    }
  }

  // kx98.def: kx.def read, checked, compared and edited by kx98 def's own code (web/def_api.cpp)
  // in a module of its own, kx98-def.wasm with its loader kx98-def.js, that load() fetches and
  // makes once: a page that only plays the logo never loads it. Every call after it is
  // synchronous. Refusals are Errors whose path names the field ("slot.0.text.1"), when there
  // is one.
  const DEF_SIZE = 4076;
  let defModule = null;
  let defLoading = null;
  // The loader's factory, from a script: the one beside the .wasm (its name with .js), or
  // beside this script for a .wasm of another name.
  function defFactory(wasm) {
    if (typeof root.createKx98DefModule === 'function') return Promise.resolve(root.createKx98DefModule);
    const src = /\.wasm$/.test(wasm) ? wasm.replace(/\.wasm$/, '.js')
      : new URL('kx98-def.js', scriptUrl || root.location.href).href;
    return new Promise((resolve, reject) => {
      const loaded = () => (typeof root.createKx98DefModule === 'function' ? resolve(root.createKx98DefModule)
        : reject(new Error(tr('kx98: the module loader is missing'))));
      if (typeof document === 'undefined') {
        if (typeof importScripts !== 'function') throw new Error(tr('kx98: the module loader is missing'));
        importScripts(src);
        loaded();
        return;
      }
      const s = document.createElement('script');
      s.src = src;
      s.onload = loaded;
      s.onerror = () => reject(new Error(tr('kx98: cannot load {0} ({1})', src, tr('no {0}', src))));
      document.head.appendChild(s);
    });
  }
  function defInstance(wasm) {
    let url;
    try {
      url = wasm || new URL('kx98-def.wasm', scriptUrl || root.location.href).href;
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.all([defFactory(url), compile(url, 'kx98DefWasm')]).then(([make, compiledModule]) => make({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiledModule, imports).then((inst) => receive(inst),
          (e) => console.error(e));
        return {};
      },
      print: () => {},
      printErr: () => {},
    }));
  }
  function defBytes(what, v) {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    throw new TypeError('kx98.def: ' + what + ': ' + describe(v) + ' is not bytes (a Uint8Array or an ArrayBuffer)');
  }
  function defRefused(m) {
    const e = new Error('kx98.def: ' + m.UTF8ToString(m._kx_def_text()));
    const path = m.UTF8ToString(m._kx_def_error_path());
    if (path) e.path = path;
    return e;
  }
  // Runs op in the module on bytes a and b and a text; the module's result text and bytes.
  function defCall(op, a, b, text) {
    const m = defModule;
    if (!m) throw new Error('kx98.def: not loaded (await kx98.def.load() first)');
    const utf8 = (t) => new TextEncoder().encode(t);
    const given = [utf8(op + '\0'), a || new Uint8Array(0), b || new Uint8Array(0),
      typeof text === 'string' ? utf8(text) : text || new Uint8Array(0)];
    const at = given.map((bytes) => {
      const p = m._malloc(Math.max(bytes.length, 1));
      m.HEAPU8.set(bytes, p);
      return p;
    });
    try {
      if (m._kx_def(at[0], at[1], given[1].length, at[2], given[2].length, at[3], given[3].length) !== 0) {
        throw defRefused(m);
      }
      const p = m._kx_def_bytes();
      return {text: m.UTF8ToString(m._kx_def_text()), bytes: m.HEAPU8.slice(p, p + m._kx_def_bytes_size())};
    } finally {
      for (const p of at) m._free(p);
    }
  }
  const def = {
    size: DEF_SIZE,
    get loaded() {
      return !!defModule;
    },
    // Makes the module instance (kx98-def.wasm beside this script, or at options.wasm); the
    // promise resolves to kx98.def.
    load(options) {
      if (defModule) return Promise.resolve(def);
      if (!defLoading) {
        const wasm = options && options.wasm !== undefined ? url('wasm', options.wasm) : undefined;
        defLoading = defInstance(wasm).then((m) => {
          defModule = m;
          return def;
        }, (e) => {
          defLoading = null;
          throw e;
        });
      }
      return defLoading;
    },
    // The record as kx98 def show --json gives it; a file of another size is refused.
    read: (bytes) => JSON.parse(defCall('read', defBytes('read', bytes)).text),
    // The problems kx98 def check finds: [{offset, path, line}], line as check prints it.
    check: (bytes) => JSON.parse(defCall('check', defBytes('check', bytes)).text),
    // The record of a document (an object, its JSON text, or that text's bytes as a file holds
    // them) as kx98 def build writes it: on the defaults, or on base as with --base.
    write(doc, base) {
      if (doc instanceof ArrayBuffer || ArrayBuffer.isView(doc)) {
        doc = defBytes('write', doc);
      } else if (typeof doc !== 'string') {
        if (typeof doc !== 'object' || doc === null || Array.isArray(doc)) {
          throw new TypeError('kx98.def: write: ' + describe(doc) + ' is not a document (an object)');
        }
        doc = JSON.stringify(doc);
      }
      return defCall('write', null, base === undefined ? null : defBytes('write base', base), doc).bytes;
    },
    // kx98 def show --json's text.
    json: (bytes) => defCall('read', defBytes('json', bytes)).text,
    // kx98 def show's text.
    show: (bytes) => defCall('show', defBytes('show', bytes)).text,
    // The fields in which b differs from a, as kx98 def diff A B: [{offset, path, line}].
    diff: (a, b) => JSON.parse(defCall('diff', defBytes('diff A', a), defBytes('diff B', b)).text),
    // A copy of the record with one field set as kx98 def set FILE PATH VALUE [VALUE] sets it.
    set(bytes, path, ...values) {
      const args = [path, ...values];
      for (const v of args) {
        if (typeof v !== 'string' && typeof v !== 'number') {
          throw new TypeError('kx98.def: set: ' + describe(v) + ' is not a path or a value (a string)');
        }
      }
      return defCall('set', defBytes('set', bytes), null, JSON.stringify(args.map(String))).bytes;
    },
    // The default record (definit's).
    defaults: () => defCall('defaults').bytes,
    // Every field in file order: [{path, where, offset, size, kind}].
    fields: () => JSON.parse(defCall('fields').text),
  };

  const kx98 = {
    mount: (canvas, options) => new Player(canvas, options),
    Player,
    createModule: factory,
    machineArgs,
    def,
    hostKeys: HOST_KEYS,
    tr,
    languages: LANGUAGES,
    get language() {
      return language;
    },
    // The language of the messages from now on ('en', 'ja', a tag such as 'ja-JP'; one there
    // is no catalogue for gives English); returns the one taken.
    setLanguage(tag) {
      language = pickLanguage([tag]);
      return language;
    },
    width: W,
    height: H,
  };
  root.kx98 = kx98;
  if (typeof module === 'object' && module.exports) module.exports = kx98;
})(typeof globalThis !== 'undefined' ? globalThis : this);
