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

  // The player's own keys, as kx98's window has them: F12, then the key (by its place on the
  // keyboard). F12 twice gives the machine its F12; Escape after F12 does nothing; Alt+Enter
  // is fullscreen without F12. Every other key goes to the machine. The player pauses and steps
  // itself; fullscreen, screenshot and help are 'command' events for the page to carry out.
  const COMMANDS = {
    KeyF: 'fullscreen',
    Enter: 'fullscreen',
    KeyP: 'pause',
    Pause: 'pause',
    KeyN: 'step',
    Space: 'step',
    KeyS: 'screenshot',
    KeyH: 'help',
    F1: 'help',
  };
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock',
    'ScrollLock']);
  const HOST_KEY_HELP = [
    ['F12 F, F12 Enter, Alt+Enter', 'fullscreen on or off'],
    ['F12 P, F12 Pause', 'pause or resume the machine'],
    ['F12 N, F12 Space', 'one frame more while paused'],
    ['F12 S', 'screenshot (PNG)'],
    ['F12 H, F12 F1', 'this help on or off'],
    ['F12 F12', 'F12 (VF2) for the machine'],
    ['F12 Escape', 'nothing (the next key is the machine\'s)'],
  ];

  // The machine options as kx98's command line writes them, one argument a line.
  function machineArgs(o) {
    o = o || {};
    const a = [];
    if (o.ems !== undefined) a.push('--ems', String(o.ems));
    if (o.lines !== undefined) a.push('--lines', String(o.lines));
    if (o.textExt !== undefined) a.push('--text-ext', String(o.textExt));
    if (o.fkeyLine !== undefined) a.push('--fkey-line', o.fkeyLine ? 'on' : 'off');
    if (o.clock !== undefined) a.push('--clock', String(o.clock));
    if (o.opCostUs !== undefined) a.push('--op-cost-us', String(o.opCostUs));
    if (o.once) a.push('--once');
    for (const extra of o.args || []) a.push(String(extra));
    for (const s of a) {
      if (s.includes('\n')) throw new Error('kx98: an option holds a line break');
    }
    return a.join('\n');
  }

  // A page opened from a file cannot fetch the .wasm (browsers refuse file:// to fetch), but
  // it can run a script beside it: kx98-wasm.js holds the same bytes as base64, loaded only
  // then.
  function wasmFromScript(url) {
    const src = url.replace(/\.wasm$/, '-wasm.js');
    return new Promise((resolve, reject) => {
      if (root.kx98Wasm) return resolve(root.kx98Wasm);
      const s = document.createElement('script');
      s.src = src;
      s.onload = () => (root.kx98Wasm ? resolve(root.kx98Wasm) : reject(new Error('empty')));
      s.onerror = () => reject(new Error('no ' + src));
      document.head.appendChild(s);
    }).then((base64) => {
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      return bytes;
    });
  }

  let compiled = null;  // the compiled module, shared by every instance
  function compile(url) {
    if (!compiled) {
      const local = /^file:/.test(url) && typeof document !== 'undefined';
      const bytes = local ? wasmFromScript(url) : fetch(url).then((r) => {
        if (!r.ok) throw new Error('kx98: cannot load ' + url + ' (' + r.status + ')');
        return r.arrayBuffer();
      });
      compiled = bytes
        .catch((e) => {
          if (/^kx98:/.test(e.message)) throw e;
          throw new Error('kx98: cannot load ' + url + ' (' + e.message + ')');
        })
        .then((b) => WebAssembly.compile(b));
      compiled.catch(() => {
        compiled = null;
      });
    }
    return compiled;
  }

  function instance(options) {
    if (!factory) return Promise.reject(new Error('kx98: the module loader is missing'));
    const url = options.wasm || new URL('kx98.wasm', scriptUrl || root.location.href).href;
    const printed = [];
    return compile(url).then((compiledModule) => factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiledModule, imports).then((inst) => receive(inst),
          (e) => console.error(e));
        return {};
      },
      onScreenChange: () => options.onScreenChange && options.onScreenChange(),
      print: (s) => printed.push(s),
      printErr: (s) => printed.push(s),
    })).then((m) => {
      m.printed = printed;
      return m;
    });
  }

  function bytesOf(m) {
    const p = m._kx_output();
    return m.HEAPU8.slice(p, p + m._kx_output_size());
  }

  function failure(m) {
    return new Error('kx98: ' + m.UTF8ToString(m._kx_error()));
  }

  class Player extends EventTarget {
    constructor(canvas, options) {
      super();
      this.canvas = canvas;
      this.options = Object.assign({}, options || {});
      this.args = machineArgs(this.options);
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
      this.hostKey = false;  // F12 came: the next key is the player's
      this.input = (e) => this.onInput(e);
      canvas.addEventListener('keydown', this.input);
      canvas.addEventListener('pointerdown', this.input);
      const reduce =
        this.options.reducedMotion !== undefined
          ? this.options.reducedMotion
          : !!(root.matchMedia && root.matchMedia('(prefers-reduced-motion: reduce)').matches);
      const autoplay = this.options.autoplay !== undefined ? this.options.autoplay : !reduce;
      // The machine as the filer leaves it, on screen at once; the logo starts now or on play().
      this.ready = this.prepare().then(() => {
        if (autoplay) this.play();
        else this.setPaused(true);
        return this;
      });
      this.ready.catch((e) => this.dispatchEvent(new CustomEvent('error', {detail: e})));
    }

    prepare() {
      const generation = ++this.generation;
      const o = Object.assign({}, this.options, {
        onScreenChange: () => {
          if (generation === this.generation) this.draw();
        },
      });
      return instance(o).then((m) => {
        if (generation !== this.generation) return;
        if (m.ccall('kx_setup', 'number', ['string'], [this.args]) !== 0) throw failure(m);
        this.m = m;
        this.status = null;
        this.draw(true);
      });
    }

    // Starts the logo, or goes on after a pause.
    play() {
      if (!this.m) return this.ready.then(() => this.play());
      if (this.running) {
        this.setPaused(false);
        return Promise.resolve();
      }
      if (this.status !== null) return this.replay();
      const m = this.m;
      const generation = this.generation;
      this.running = true;
      this.setPaused(false);
      m.ccall('kx_play', 'number', [], [], {async: true}).then((status) => {
        if (generation !== this.generation) return;
        this.running = false;
        this.draw(true);
        this.status = status;
        this.dispatchEvent(new CustomEvent('end', {detail: {status}}));
      });
      return Promise.resolve();
    }

    pause() {
      this.setPaused(true);
    }

    setPaused(paused) {
      this.paused = paused;
      if (this.m) this.m._kx_pause(paused ? 1 : 0);
      this.dispatchEvent(new CustomEvent(paused ? 'pause' : 'play'));
    }

    // The logo again from the start, on a fresh machine.
    replay() {
      if (this.m && this.running) this.m._kx_stop();
      this.running = false;
      this.m = null;
      this.paused = false;
      return this.prepare().then(() => this.play());
    }

    // One picture more while paused (the machine runs to the next retrace that changes the
    // screen); false when not paused.
    step() {
      return !!(this.m && this.running && this.paused && this.m._kx_step());
    }

    // A player's command: pause and step are carried out here, every command is a 'command'
    // event (detail.command) for the page.
    command(name) {
      if (name === 'pause') {
        if (this.running && !this.paused) this.pause();
        else this.play();
      } else if (name === 'step') {
        this.step();
      }
      this.dispatchEvent(new CustomEvent('command', {detail: {command: name}}));
    }

    // A key press now (PC-9801 key and character code; the space bar without arguments).
    key(scan, code) {
      if (!this.m) return;
      if (scan === undefined) [scan, code] = SPACE;
      this.m._kx_key(scan, code === undefined ? 0 : code);
    }

    onInput(e) {
      if (e.type !== 'keydown') {
        if (this.running && !this.paused) this.key();
        return;
      }
      if (e.repeat) return;
      if (this.hostKey) {
        if (MODIFIERS.has(e.key)) return;
        this.hostKey = false;
        e.preventDefault();
        if (e.code === 'F12') {
          if (this.running) this.key(VF2[0], VF2[1]);
        } else if (COMMANDS[e.code]) {
          this.command(COMMANDS[e.code]);
        }
        return;
      }
      if (e.code === 'F12') {
        this.hostKey = true;
        e.preventDefault();
        return;
      }
      if (e.altKey && e.key === 'Enter') {
        e.preventDefault();
        this.command('fullscreen');
        return;
      }
      if (!this.running || e.ctrlKey || e.altKey || e.metaKey) return;
      const k = KEYS[e.key] || SPACE;
      e.preventDefault();
      this.key(k[0], k[1]);
    }

    // Machine time in seconds.
    time() {
      return this.m ? this.m._kx_time_ms() / 1000 : 0;
    }

    // Copies what changed on the machine's screen into the canvas; between two retraces
    // nothing can have.
    draw(force) {
      const m = this.m;
      if (!m) return;
      const vsync = m._kx_vsync();
      if (!force && vsync === this.drawnVsync) return;
      this.drawnVsync = vsync;
      if (!m._kx_frame()) return;
      const base = m._kx_rgba();
      const heap = m.HEAPU8.buffer;
      if (!this.image || this.image.data.buffer !== heap || this.image.data.byteOffset !== base) {
        this.image = new ImageData(new Uint8ClampedArray(heap, base, W * H * 4), W, H);
      }
      this.ctx.putImageData(this.image, 0, 0, m._kx_dirty(0), m._kx_dirty(1), m._kx_dirty(2),
        m._kx_dirty(3));
      this.dispatchEvent(new CustomEvent('frame'));
    }

    // The recording kx98 record makes with these machine options (those of the player
    // unless given), as a GIF.
    recordGif(options) {
      const o = Object.assign({}, this.options, options || {});
      return instance(o).then((m) => {
        const status = m.ccall('kx_record', 'number', ['string'], [machineArgs(o)]);
        if (status === 2 && m._kx_output_size() === 0) throw failure(m);
        return new Blob([bytesOf(m)], {type: 'image/gif'});
      });
    }

    // The kx.def definit writes on a machine of the player's options.
    definit() {
      return instance(this.options).then((m) => {
        const status = m.ccall('kx_definit', 'number', ['string'], [this.args]);
        if (status !== 0) throw failure(m);
        return bytesOf(m);
      });
    }

    // The machine trace of the live run so far, JSON Lines.
    trace() {
      return this.m ? this.m.UTF8ToString(this.m._kx_trace()) : '';
    }

    // The screen at the present machine time, as a PNG.
    screenshot() {
      return new Promise((resolve, reject) =>
        this.canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('kx98: no PNG'))), 'image/png'));
    }

    destroy() {
      if (this.m && this.running) this.m._kx_stop();
      ++this.generation;
      this.m = null;
      this.running = false;
      this.canvas.removeEventListener('keydown', this.input);
      this.canvas.removeEventListener('pointerdown', this.input);
    }
  }

  const kx98 = {
    mount: (canvas, options) => new Player(canvas, options),
    Player,
    createModule: factory,
    machineArgs,
    hostKeys: HOST_KEY_HELP,
    width: W,
    height: H,
  };
  root.kx98 = kx98;
  if (typeof module === 'object' && module.exports) module.exports = kx98;
})(typeof globalThis !== 'undefined' ? globalThis : this);
