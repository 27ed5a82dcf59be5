// kx98's frame coders for the page's recordings (linked after the module's loader, before
// kx98.js, which uses KX98_FRAME_CODERS).
var KX98_FRAME_CODERS = (function () {
  'use strict';

  // The recorder's frame coders: Web Workers, each with an instance of kx98-gif.wasm (the GIF
  // frame coder alone, with no runtime), that compress a recording's frames while its module
  // runs the machine, as kx98 record's helper threads do (the module has no threads), and
  // store them against the recording's global table at the end. One pool for the page, started
  // by the first recording, let go once unused for a while, started again by the next.
  const CODERS_IDLE_MS = 20000;
  // Buffers kept for jobs: memory the page has touched already costs nothing more, while a
  // new buffer's first writes cost several times their copy.
  const CODERS_SPARE_BYTES = 32 << 20;
  // Jobs go to a worker in chunks of this much (fewer messages; a frame larger goes alone).
  const CODERS_CHUNK_BYTES = 32 << 10;
  // Each worker: the compiled module first, which it answers with {ready} once it has its
  // instance (or has failed to); then, for recording `batch`:
  //   {batch, ids, sizes, chunk}: jobs, one after another in the buffer chunk; the answer
  //     {batch, ids, sizes, colours, spare}: each frame's colours (spare: the chunk);
  //   {batch, finish}: the global table's colours; the answer {batch, finished, sizes}: its
  //     frames stored against it, in the order they came;
  //   {batch, drop}: forget its frames.
  // A failure is answered {batch, ids, error} (ids: the jobs; none for finish). An instance
  // that failed may be in any state: it answers everything after with the same error.
  const CODER_SOURCE = `'use strict';
let coder = null, failed = null;
const waiting = [];
function into(bytes) {
  new Uint8Array(coder.memory.buffer, coder.kx_gif_input(bytes.length), bytes.length).set(bytes);
}
function result(n) {
  return new Uint8Array(coder.memory.buffer, coder.kx_gif_result(), n).slice();
}
function joined(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}
function code(d) {
  if (!failed) {
    try {
      if (d.drop) return coder.kx_gif_drop(d.batch);
      if (d.finish) {
        into(d.finish);
        const out = result(coder.kx_gif_finish(d.batch));
        return postMessage({batch: d.batch, finished: out}, [out.buffer]);
      }
      const parts = [];
      let at = 0;
      for (const n of d.sizes) {
        into(new Uint8Array(d.chunk, at, n));
        at += n;
        parts.push(result(coder.kx_gif_code(d.batch)));
      }
      const colours = joined(parts);
      return postMessage({batch: d.batch, ids: d.ids, sizes: parts.map((p) => p.length),
                          colours, spare: d.chunk}, [colours.buffer, d.chunk]);
    } catch (e) {
      failed = String(e && e.message || e);
    }
  }
  if (!d.drop) postMessage({batch: d.batch, ids: d.ids || [], error: failed});
}
onmessage = (e) => {
  const d = e.data;
  if (!d.module) return coder || failed ? code(d) : waiting.push(d);
  const imports = {};
  for (const i of WebAssembly.Module.imports(d.module)) {
    if (i.kind !== 'function') continue;
    imports[i.module] = imports[i.module] || {};
    // It exits where C++ would throw: a frame it could not take, or no memory left.
    imports[i.module][i.name] = i.name === 'emscripten_notify_memory_growth' ? () => {}
      : () => { throw new Error(i.name === 'proc_exit' ? 'the frame coder stopped'
        : 'the frame coder called ' + i.name); };
  }
  WebAssembly.instantiate(d.module, imports).then((instance) => {
    coder = instance.exports;
    if (coder._initialize) coder._initialize();
    // Its code compiled before the first frames come.
    coder.kx_gif_warm_up();
  }).catch((err) => { failed = String(err && err.message || err); })
    .then(() => {
      postMessage({ready: !failed});
      waiting.splice(0).forEach(code);
    });
};
`;

  class CoderPool {
    constructor(module, onClose) {
      this.onClose = onClose;
      this.url = URL.createObjectURL(new Blob([CODER_SOURCE], {type: 'text/javascript'}));
      this.module = module;
      this.batches = new Map();  // by number: the recordings with frames out
      this.spares = [];
      this.spareBytes = 0;
      this.nextBatch = 0;
      this.timer = 0;
      this.workers = [];
      // As many as kx98 record's helpers: a core for the machine, the others for its frames.
      const cores = (typeof navigator === 'object' && navigator.hardwareConcurrency) || 2;
      const n = Math.min(Math.max(cores, 2), 5) - 1;
      for (let i = 0; i < n; ++i) this.workers.push(this.start());
      this.idle();
    }

    // Let go of in a while, unless a recording takes it first.
    idle() {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.close(), CODERS_IDLE_MS);
    }

    start() {
      const w = new Worker(this.url);
      w.ready = false;
      w.load = 0;  // bytes of the jobs it has not answered
      w.chunks = [];  // the bytes of each chunk it has not answered
      w.onmessage = (e) => this.answered(w, e.data);
      // A worker that fails outside a message (its script, its module) fails its recordings.
      w.onerror = (e) => {
        e.preventDefault();
        this.lose(w, e.message || 'the frame coder failed');
      };
      w.postMessage({module: this.module});
      return w;
    }

    // A worker that failed, with every recording it has frames of; the pool with it once none
    // is left, so that the next recording starts another.
    lose(w, why) {
      if (!this.workers.includes(w)) return;
      w.terminate();
      this.workers = this.workers.filter((x) => x !== w);
      for (const b of this.batches.values()) b.lost(w, why);
      if (!this.workers.length) this.close();
    }

    // Whether every worker has its module instance.
    ready() {
      return this.workers.length > 0 && this.workers.every((w) => w.ready);
    }

    answered(w, d) {
      if ('ready' in d) {
        if (d.ready) w.ready = true;
        else this.lose(w, 'the frame coder did not start');
        if (this.ready() && this.onReady) this.onReady();
        return;
      }
      if (d.spare) this.keep(d.spare);
      if (d.ids && d.ids.length) w.load -= w.chunks.shift() || 0;
      const b = this.batches.get(d.batch);
      if (b) b.answered(w, d);
      if (d.error) this.lose(w, d.error);
    }

    keep(buffer) {
      if (this.spareBytes + buffer.byteLength > CODERS_SPARE_BYTES) return;
      this.spares.push(buffer);
      this.spareBytes += buffer.byteLength;
    }

    // A buffer of at least n bytes: the smallest spare that holds them, else a new one.
    buffer(n) {
      let best = -1;
      for (let i = 0; i < this.spares.length; ++i) {
        const size = this.spares[i].byteLength;
        if (size >= n && (best < 0 || size < this.spares[best].byteLength)) best = i;
      }
      if (best < 0) return new ArrayBuffer(n);
      const buffer = this.spares[best];
      this.spares[best] = this.spares[this.spares.length - 1];
      this.spares.pop();
      this.spareBytes -= buffer.byteLength;
      return buffer;
    }

    // The coders of one recording (a Batch), or null when no worker is left.
    batch() {
      if (!this.workers.length) return null;
      clearTimeout(this.timer);
      const b = new Batch(this, this.nextBatch++);
      this.batches.set(b.id, b);
      return b;
    }

    close() {
      clearTimeout(this.timer);
      this.onClose();
      for (const w of this.workers) w.terminate();
      this.workers = [];
      URL.revokeObjectURL(this.url);
    }
  }

  // One recording's frames out with the pool's workers: what kx_gif_* in web/library.js call.
  // Its jobs are numbered in the order they come; each worker's in the order it got them.
  class Batch {
    constructor(pool, id) {
      this.pool = pool;
      this.id = id;
      this.count = pool.workers.length;
      this.posted = 0;
      this.results = [];  // by job: its colours, then its stored frame
      this.sent = new Map();  // by worker: its jobs, in order
      this.open = new Map();  // by worker: the chunk being filled {buffer, used, ids, sizes}
      this.waiting = 0;  // answers not yet in
      this.failure = '';
      this.done = null;  // the resolve of the phase waited for
    }

    post(view) {
      const pool = this.pool;
      if (!pool.workers.length) {
        this.failure = this.failure || 'the frame coders stopped';
        return;
      }
      // To the worker with the fewest bytes of jobs not yet answered: frames differ in size by
      // a thousand times.
      const w = pool.workers.reduce((a, x) => (x.load < a.load ? x : a));
      let c = this.open.get(w);
      if (c && c.used + view.length > c.buffer.byteLength) {
        this.flush(w);
        c = null;
      }
      if (!c) {
        c = {buffer: pool.buffer(Math.max(view.length, CODERS_CHUNK_BYTES)), used: 0, ids: [],
             sizes: []};
        this.open.set(w, c);
      }
      new Uint8Array(c.buffer, c.used, view.length).set(view);
      c.used += view.length;
      const id = this.posted++;
      c.ids.push(id);
      c.sizes.push(view.length);
      w.load += view.length;
      if (!this.sent.has(w)) this.sent.set(w, []);
      this.sent.get(w).push(id);
      if (c.used >= CODERS_CHUNK_BYTES) this.flush(w);
    }

    flush(w) {
      const c = this.open.get(w);
      this.open.delete(w);
      if (!c) return;
      ++this.waiting;
      // A worker answers its chunks in the order it gets them.
      w.chunks.push(c.used);
      w.postMessage({batch: this.id, ids: c.ids, sizes: c.sizes, chunk: c.buffer}, [c.buffer]);
    }

    answered(w, d) {
      if (d.error) {
        this.failure = this.failure || d.error;
      } else if (d.colours) {
        let at = 0;
        d.ids.forEach((id, k) => {
          this.results[id] = d.colours.subarray(at, at + d.sizes[k]);
          at += d.sizes[k];
        });
      } else if (d.finished) {
        this.unpack(w, d.finished);
      }
      --this.waiting;
      this.settle();
    }

    // A worker's frames stored against the table, in the order it got them: each its image
    // block's length (4 bytes), the block and the transparent index (2 bytes).
    unpack(w, bytes) {
      let at = 0;
      for (const id of this.sent.get(w) || []) {
        const n = (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
        this.results[id] = bytes.subarray(at, at + 6 + n);
        at += 6 + n;
      }
    }

    // A worker lost: its answers will not come.
    lost(w, why) {
      if (!this.sent.has(w)) return;
      this.failure = this.failure || why;
      this.open.delete(w);
      this.waiting = 0;
      this.settle();
    }

    settle() {
      if (!this.done || (this.waiting > 0 && !this.failure)) return;
      const done = this.done;
      this.done = null;
      done(this.failure ? -1 : this.results.reduce((n, r) => n + r.length, 0));
    }

    // A promise of the bytes take() writes (-1: a frame failed): every frame's colours, once
    // every job is back.
    collect() {
      for (const w of [...this.open.keys()]) this.flush(w);
      return new Promise((resolve) => {
        this.done = resolve;
        this.settle();
      });
    }

    // The same for the frames stored against the table of these colours.
    finish(colours) {
      return new Promise((resolve) => {
        this.done = resolve;
        this.results = [];
        for (const w of this.sent.keys()) {
          ++this.waiting;
          w.postMessage({batch: this.id, finish: colours});
        }
        this.finished = true;
        this.settle();
      });
    }

    // The answers of the phase, in the jobs' order.
    take(heap, p) {
      for (const r of this.results) {
        heap.set(r, p);
        p += r.length;
      }
    }

    close() {
      if (!this.finished) {
        for (const w of this.sent.keys()) {
          if (this.pool.workers.includes(w)) w.postMessage({batch: this.id, drop: true});
        }
      }
      this.pool.batches.delete(this.id);
      if (!this.pool.batches.size) this.pool.idle();
    }
  }

  // The pool for a recording about to start, once its workers are ready: until then the
  // recording compresses its own frames, as quickly as it would alone (a worker takes longer to
  // start than a frame to compress), while the pool starts for the next.
  let coderPool = null;  // a promise of the pool, or of null when there can be none
  let readyPool = null;
  function coders(url, compile) {
    if (readyPool && readyPool.workers.length) return readyPool;
    if (typeof Worker !== 'function' || typeof Blob !== 'function' || !globalThis.URL ||
        typeof URL.createObjectURL !== 'function') {
      return null;
    }
    if (!coderPool) {
      const made = compile(url, 'kx98GifWasm').then((module) => {
        const pool = new CoderPool(module, () => {
          if (coderPool === made) coderPool = null;
          if (readyPool === pool) readyPool = null;
        });
        pool.onReady = () => {
          if (coderPool === made) readyPool = pool;
        };
        if (pool.workers.length) return pool;
        pool.close();
        return null;
      }).catch(() => null).then((pool) => {
        // Without the coder's module or a worker, recordings compress their own frames; the
        // next one tries again.
        if (!pool && coderPool === made) coderPool = null;
        return pool;
      });
      coderPool = made;
    }
    return null;
  }

  // idleMs: how long an unused pool is kept (kx98.js keeps a recording's instance as long).
  return {coders, idleMs: CODERS_IDLE_MS};
})();
