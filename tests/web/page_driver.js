// Drives Debian's chromium (headless, through puppeteer-core, no browser download) against the
// page at URL (served) and FILE_URL (the same folder opened from a file) and writes what it saw
// into OUT_DIR for web_test.py to check against the native kx98:
//   node page_driver.js URL FILE_URL OUT_DIR [CHROMIUM]
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [url, fileUrl, outDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
if (!url || !fileUrl || !outDir) {
  console.error('usage: node page_driver.js URL FILE_URL OUT_DIR [CHROMIUM]');
  process.exit(2);
}

const VIEW = {width: 1280, height: 800};

// Every uncaught page error and unhandled rejection of the whole run, on any page.
const escaped = [];
const UNHANDLED = 'unhandled rejection: ';

async function newPage(browser, reduce, at = url, view = VIEW) {
  const page = await browser.newPage();
  await page.setViewport(view);
  page.on('pageerror', (e) => {
    console.error('page error:', e.message);
    escaped.push('page error: ' + e.message);
  });
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    console.error('page console:', m.text());
    if (m.text().startsWith(UNHANDLED)) escaped.push(m.text());
  });
  if (reduce) await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
  await page.evaluateOnNewDocument((prefix) => {
    addEventListener('unhandledrejection', (e) => {
      const r = e.reason;
      console.error(prefix + (r instanceof Error ? r.constructor.name + ': ' + r.message : typeof r + ' ' + String(r)));
    });
  }, UNHANDLED);
  // The page's workers, counted: those started, those whose module is ready, the frames
  // posted to them; window.__coders.corrupt spoils the next chunk's first job (its scale, 0).
  await page.evaluateOnNewDocument(() => {
    const Real = window.Worker;
    const c = window.__coders = {created: 0, ready: 0, jobs: 0, corrupt: false};
    window.Worker = class extends Real {
      constructor(...args) {
        super(...args);
        ++c.created;
        this.addEventListener('message', (e) => {
          if (e.data && e.data.ready) ++c.ready;
        });
      }
      postMessage(message, transfer) {
        if (message && message.chunk) {
          c.jobs += message.ids.length;
          if (c.corrupt) {
            new Uint8Array(message.chunk)[16] = 0;
            c.corrupt = false;
          }
        }
        return super.postMessage(message, transfer);
      }
    };
  });
  // The first picture against DOMContentLoaded, taken in the page.
  await page.evaluateOnNewDocument(() => {
    window.__kx = {};
    document.addEventListener('DOMContentLoaded', () => {
      window.__kx.dcl = performance.now();
      const wait = () => {
        const p = window.kx98Player;
        if (!p) return setTimeout(wait, 0);
        p.addEventListener('frame', () => {
          if (window.__kx.firstFrame === undefined) window.__kx.firstFrame = performance.now();
        });
        p.addEventListener('end', (e) => {
          window.__kx.end = e.detail.status;
        });
      };
      wait();
      // The machine time at which a key or a tap reached the player (the machine holds still
      // between retraces, so this is the time the key goes in at).
      const note = () => {
        const p = window.kx98Player;
        if (p && p.m && window.__kx.inputNs === undefined) window.__kx.inputNs = Math.round(p.m._kx_time_ms() * 1e6);
      };
      addEventListener('pointerdown', note, true);
    });
  });
  await page.goto(at, {waitUntil: 'load'});
  return page;
}

// Recordings on a page at `at`: while the frame coders start (the page compresses the frames
// itself), once their workers are ready (they do), with a job a worker cannot take (the
// recording fails, saying so), and after that. Each as coders-TAG-NAME.gif; the frames posted
// to the workers for each.
async function coderChecks(browser, at, tag) {
  const page = await newPage(browser, true, at);
  await page.waitForFunction(() => window.kx98Player && window.kx98Player.m, {timeout: 30000});
  const out = {};
  const record = async (name) => {
    const before = await page.evaluate(() => window.__coders.jobs);
    fs.writeFileSync(path.join(outDir, 'coders-' + tag + '-' + name + '.gif'),
      Buffer.from(await blobBase64(page, 'window.kx98Player.recordGif()'), 'base64'));
    out[name] = (await page.evaluate(() => window.__coders.jobs)) - before;
  };
  await record('starting');
  await page.waitForFunction(
    () => window.__coders.created > 0 && window.__coders.ready === window.__coders.created,
    {timeout: 20000});
  out.workers = await page.evaluate(() => window.__coders.created);
  await record('ready');
  out.failed = await page.evaluate(async () => {
    window.__coders.corrupt = true;
    try {
      await window.kx98Player.recordGif();
      return null;
    } catch (e) {
      return e.message;
    }
  });
  await record('after');
  await page.close();
  return out;
}

// The canvas's size on the page, CSS pixels.
const cssSize = (page) => page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
// Where the picture and the page's controls lie, CSS pixels ([left, top, width, height]).
const layout = (page) => page.evaluate(() => {
  const box = (e) => {
    const b = e.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height];
  };
  const main = document.querySelector('main');
  const canvas = document.getElementById('screen');
  return {
    view: [innerWidth, innerHeight], dpr: devicePixelRatio, full: !!document.fullscreenElement,
    canvas: box(canvas), stage_width: document.getElementById('stage').clientWidth,
    main_top: main.getBoundingClientRect().top, pad_bottom: parseFloat(getComputedStyle(main).paddingBottom),
    status: box(document.getElementById('status')), osd: box(document.getElementById('osd')),
    osd_text: document.getElementById('osd').textContent,
    osd_live: document.getElementById('osd').getAttribute('aria-live'),
    scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight, scrollY],
    buttons: [...document.querySelectorAll('.controls button')].map(box),
    rendering: getComputedStyle(canvas).imageRendering,
  };
});
// The texts the message over the picture showed from now on, each with when ('' once gone).
const watchOsd = (page) => page.evaluate(() => {
  const osd = document.getElementById('osd');
  window.__kx.osd = [];
  if (window.__kx.osdSeen) return;
  window.__kx.osdSeen = new MutationObserver(() => window.__kx.osd.push([performance.now(), osd.textContent]));
  window.__kx.osdSeen.observe(osd, {childList: true, characterData: true, subtree: true});
});
// The page's own screenshot of the picture as shown (with what lies over it), PNG base64.
const shownPicture = async (page) => {
  const lay = await layout(page);
  const [x, y, width, height] = lay.canvas;
  return page.screenshot({clip: {x, y: y + lay.scroll[2], width, height}, encoding: 'base64'});
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
async function hostKey(page, code) {
  await page.keyboard.press('F12');
  await page.keyboard.press(code);
}

// The canvas's pixels, RGB, row by row, as base64.
function canvasRgb() {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array((d.length / 4) * 3);
  for (let i = 0, j = 0; i < d.length; i += 4) {
    rgb[j++] = d[i];
    rgb[j++] = d[i + 1];
    rgb[j++] = d[i + 2];
  }
  let s = '';
  for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
  return btoa(s);
}

async function blobBase64(page, expr) {
  return page.evaluate(async (e) => {
    const b = await eval(e);
    const bytes = b instanceof Uint8Array ? b : new Uint8Array(await b.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, expr);
}

// An error as the checks compare it: its class and message, or what else was thrown.
function outcome() {
  window.__outcome = (e) => (e instanceof Error ? {cls: e.constructor.name, msg: e.message} : {cls: typeof e, msg: String(e)});
  // What a call did: threw, returned a promise that settled (or not within ms), or returned.
  window.__call = async (fn, ms = 5000) => {
    let r;
    try {
      r = fn();
    } catch (e) {
      return Object.assign({how: 'threw'}, window.__outcome(e));
    }
    if (!(r instanceof Promise)) return {how: 'returned', msg: String(r)};
    const late = new Promise((res) => setTimeout(() => res({how: 'pending'}), ms));
    return Promise.race([r.then(() => ({how: 'resolved'}), (e) => Object.assign({how: 'rejected'}, window.__outcome(e))), late]);
  };
  window.__sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  window.__canvas = () => document.body.appendChild(document.createElement('canvas'));
  // The events a player fires from now on, by type.
  window.__events = (p) => {
    const seen = {};
    for (const t of ['frame', 'play', 'pause', 'end', 'error', 'command']) {
      p.addEventListener(t, () => (seen[t] = (seen[t] || 0) + 1));
    }
    return seen;
  };
}

// The embedding interface at its edges, on a page of its own: targets that are no canvas,
// refused options (cases.json from web_test.py), destroy() before ready and while the logo
// plays or is paused, every method after it, a canvas mounted twice, runs that fail.
async function apiChecks(browser) {
  const cases = JSON.parse(fs.readFileSync(path.join(outDir, 'cases.json'), 'utf8'));
  const page = await newPage(browser, false);
  await page.evaluate(outcome);
  const api = {};
  // A page that no longer answers (a loop of microtasks) fails the run rather than hangs it.
  const answer = (what, p, ms = 30000) => {
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(what + ': the page did not answer within ' + ms / 1000 + ' s')), ms);
    });
    return Promise.race([p, late]).finally(() => clearTimeout(timer));
  };
  const cdp = await page.target().createCDPSession();
  const listeners = async (expr) => {
    const {result} = await cdp.send('Runtime.evaluate', {expression: expr});
    return (await cdp.send('DOMDebugger.getEventListeners', {objectId: result.objectId})).listeners.map((l) => l.type);
  };

  // The page's own form: a refused value is said and keeps the player; a second change before
  // the first one's player is ready replaces that player.
  api.form = await answer('form', page.evaluate(async () => {
    const f = document.getElementById('options').elements;
    const status = () => document.getElementById('status').textContent;
    const first = window.kx98Player;
    f.ems.value = '40000';
    document.getElementById('replay').click();
    const out = {refused: status(), kept: window.kx98Player === first};
    for (const ems of ['0', '512']) {
      f.ems.value = ems;
      document.getElementById('replay').click();
    }
    await window.kx98Player.ready;
    out.ems = window.kx98Player.options.ems;
    out.first_destroyed = first.destroyed;
    return out;
  }));

  api.targets = await answer('targets', page.evaluate((targets) =>
    Promise.all(targets.map((t) => window.__call(() => kx98.mount(eval(t), {})))), cases.targets.map((c) => c[0])));

  // Each refused option: thrown by mount() before the canvas changes, rejected by recordGif().
  api.options = await answer('options', page.evaluate(async (rows) => {
    const canvas = window.__canvas();
    const player = kx98.mount(window.__canvas(), {autoplay: false});
    await player.ready;
    const out = [];
    for (const [where, expr] of rows) {
      const options = eval('(' + expr + ')');
      const row = {};
      if (where !== 'recordGif') {
        row.mount = await window.__call(() => kx98.mount(canvas, options));
        row.untouched = canvas.width === 300 && canvas.height === 150;
      }
      if (where !== 'mount') row.recordGif = await window.__call(() => player.recordGif(options));
      out.push(row);
    }
    // Refused mounts left the canvas free: a good one takes it.
    const late = kx98.mount(canvas, {autoplay: false});
    const free = await window.__call(() => late.ready);
    late.destroy();
    player.destroy();
    return {rows: out, free};
  }, cases.options.map((c) => [c[0], c[1]])));

  // The boundaries of each option: taken by the page and by kx98's own parser.
  api.accepted = await answer('accepted', page.evaluate(async (rows) => {
    const out = [];
    for (const expr of rows) {
      const p = kx98.mount(window.__canvas(), Object.assign({autoplay: false}, eval('(' + expr + ')')));
      out.push(await window.__call(() => p.ready));
      p.destroy();
    }
    return out;
  }, cases.accepted));

  // kx98's parser names the option it refuses, for the page to name it in its own words.
  api.parser = await answer('parser', page.evaluate(async (rows) => {
    const m = await kx98.createModule({locateFile: (f) => new URL(f, location.href).href, print: () => {}, printErr: () => {}});
    return rows.map((words) => ({status: m.ccall('kx_setup', 'number', ['string'], [words]),
      option: m.UTF8ToString(m._kx_error_option()), error: m.UTF8ToString(m._kx_error())}));
  }, cases.parser.map((c) => c[0])));

  // Every method of a destroyed player: destroyed before it was ready, while it played, while
  // it was paused.
  const methods = cases.methods.map((c) => c[0]);
  for (const when of ['before_ready', 'playing', 'paused']) {
    api[when] = await answer(when, page.evaluate(async (when, methods) => {
      const canvas = window.__canvas();
      canvas.id = 'destroyed-' + when;
      const p = kx98.mount(canvas, {});
      let m = null;
      if (when !== 'before_ready') {
        await p.ready;
        while (p.time() < 0.5) await window.__sleep(20);
        if (when === 'paused') p.pause();
        m = p.m;
      }
      const seen = window.__events(p);
      // Begun before destroy(), settled after it.
      const started = ['recordGif', 'definit', 'screenshot'].map((f) => window.__call(() => p[f]()));
      p.destroy();
      const t0 = m && m._kx_time_ms();
      const out = {ready: await window.__call(() => p.ready), started: await Promise.all(started)};
      out.calls = [];
      for (const expr of methods) out.calls.push(await window.__call(() => eval(expr)));
      out.calls.push(await window.__call(() => p.destroy()));
      // The page goes on: a timer fires, the machine holds still, nothing more happens.
      const before = performance.now();
      await window.__sleep(0);
      out.timer_ms = performance.now() - before;
      await window.__sleep(1000);
      out.events = seen;
      if (m) {
        out.held = m._kx_time_ms() === t0;
        out.run_over = m._kx_step() === 0;  // a run still sleeping would take the step
      }
      return out;
    }, when, methods));
    api[when].listeners = await listeners('document.getElementById("destroyed-' + when + '")');
  }

  // A second player on a canvas that has one, and on that canvas once the first is destroyed.
  api.twice = await answer('twice', page.evaluate(async () => {
    const canvas = window.__canvas();
    const first = kx98.mount(canvas, {autoplay: false});
    const out = {again: await window.__call(() => kx98.mount(canvas, {})),
                 constructed: await window.__call(() => new kx98.Player(canvas, {}))};
    out.first = await window.__call(() => first.ready);
    first.destroy();
    const second = kx98.mount(canvas, {autoplay: false});
    out.second = await window.__call(() => second.ready);
    second.destroy();
    return out;
  }));

  // Runs that fail in the machine reject with an Error in the page's words.
  api.failures = await answer('failures', page.evaluate(async (rows) => {
    const p = kx98.mount(window.__canvas(), {autoplay: false});
    await p.ready;
    const out = [];
    for (const expr of rows) out.push(await window.__call(() => eval(expr), 60000));
    p.destroy();
    return out;
  }, cases.failures.map((c) => c[0])), 120000);
  await page.close();
  return api;
}

// The page at the sizes of a phone, laptops and a desktop screen: the picture and the controls
// at first, the Keys table once opened, the smooth picture, fullscreen and back.
const SCREENS = [
  {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true},
  {width: 1280, height: 720, deviceScaleFactor: 1.5},
  {width: 1366, height: 768, deviceScaleFactor: 1.25},
  {width: 1920, height: 1080, deviceScaleFactor: 1},
];
async function viewports(browser) {
  const out = [];
  for (const view of SCREENS) {
    const page = await newPage(browser, false, url, view);
    await page.waitForFunction(() => window.__kx.firstFrame !== undefined, {timeout: 20000});
    await nextFrame(page);
    const v = {first: await layout(page)};
    await page.click('#keys');
    await nextFrame(page);
    v.keys = await page.$eval('#help table', (t) => {
      const b = t.getBoundingClientRect();
      return [b.left, b.top, b.width, b.height];
    });
    v.keys_layout = await layout(page);
    await page.click('#keys');
    await page.evaluate(() => scrollTo(0, 0));
    await page.click('#smooth');
    v.smooth = await layout(page);
    await page.click('#smooth');
    v.sharp = await layout(page);
    await watchOsd(page);
    await page.click('#fullscreen');
    await sleep(300);
    v.full = await layout(page);
    await page.evaluate(() => document.exitFullscreen());
    await sleep(300);
    v.back = await layout(page);
    out.push(v);
    await page.close();
  }
  return out;
}

// seek(), paused: ahead, back, past the end and from there again, each picture saved for a
// check against kx98 shot; F12 Left; then the scrub bar dragged by the mouse, moved by a key,
// and following the run as it plays.
async function seekChecks(browser) {
  const page = await newPage(browser, false);
  await page.waitForFunction(() => window.kx98Player && window.kx98Player.time() >= 1, {timeout: 30000, polling: 20});
  const out = {seeks: []};
  await page.evaluate(() => {
    const p = window.kx98Player;
    p.pause();
    window.__kx.seeked = [];
    window.__kx.ends = 0;
    p.addEventListener('seeked', (e) => window.__kx.seeked.push(e.detail.time));
    p.addEventListener('end', () => ++window.__kx.ends);
  });
  for (const to of [5, 2, 20, 3]) {
    const r = await page.evaluate(async (to) => {
      const p = window.kx98Player;
      const t0 = performance.now();
      const landed = await p.seek(to);
      const ms = performance.now() - t0;
      const b = await p.screenshot();
      const bytes = new Uint8Array(await b.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return {to, landed, ms, time: p.time(), paused: p.paused, ends: window.__kx.ends,
              seeked: window.__kx.seeked.slice(-1)[0], png: btoa(s)};
    }, to);
    fs.writeFileSync(path.join(outDir, 'seek-' + to + '.png'), Buffer.from(r.png, 'base64'));
    delete r.png;
    out.seeks.push(r);
  }
  await page.focus('#screen');
  await hostKey(page, 'ArrowLeft');
  await page.waitForFunction((n) => window.__kx.seeked.length > n, {timeout: 5000}, out.seeks.length);
  out.back_key = await page.evaluate(() => window.kx98Player.time());

  // The scrub bar: a drag from its first quarter to its middle.
  const bar = await page.$('#seek');
  const box = await bar.boundingBox();
  const y = box.y + box.height / 2;
  const before = await page.evaluate(() => window.__kx.seeked.length);
  await page.mouse.move(box.x + box.width * 0.25, y);
  await page.mouse.down();
  for (let k = 1; k <= 5; ++k) await page.mouse.move(box.x + box.width * (0.25 + 0.05 * k), y);
  await page.mouse.up();
  await page.waitForFunction((n) => window.__kx.seeked.length > n, {timeout: 5000}, before);
  await sleep(200);
  const bar_state = () => page.evaluate(() => ({
    time: window.kx98Player.time(), value: Number(document.getElementById('seek').value),
    max: Number(document.getElementById('seek').max), shown: document.getElementById('seek-time').value,
    paused: window.kx98Player.paused}));
  out.dragged = await bar_state();
  await page.focus('#seek');
  await page.keyboard.press('ArrowRight');
  await sleep(300);
  out.keyed = await bar_state();
  // Playing, it follows the run, moving once a second.
  await page.evaluate(() => window.kx98Player.play());
  await sleep(1500);
  out.playing = await bar_state();
  await page.close();
  return out;
}

// The page's words as a reader sees them: the controls, the Keys table (opened), the heading,
// the language switch, and a refusal of the embedding interface.
async function words(page) {
  await page.waitForFunction(() => window.kx98Player && kx98.hostKeys.length > 0, {timeout: 20000});
  return page.evaluate(() => {
    const help = document.getElementById('help');
    if (help.hidden) document.getElementById('keys').click();
    let refused = '';
    try {
      kx98.mount(null);
    } catch (e) {
      refused = e.message;
    }
    return {
      lang: document.documentElement.lang, title: document.title,
      heading: document.querySelector('h1').textContent,
      buttons: [...document.querySelectorAll('.controls button')].map((b) => b.textContent),
      caption: help.querySelector('caption').textContent,
      keys: [...help.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)),
      english_keys: kx98.hostKeys,
      legend: document.querySelector('#options legend').textContent,
      switcher: document.getElementById('language').textContent,
      refused,
    };
  });
}

// A browser whose language is Japanese: the page in Japanese; the switch to English, kept when
// the page is opened again.
async function languageChecks() {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--lang=ja', '--accept-lang=ja'],
  });
  try {
    const page = await newPage(browser, true);
    const out = {ja: await words(page)};
    await page.click('#language');
    out.switched = await words(page);
    await page.reload({waitUntil: 'load'});
    out.reopened = await words(page);
    await page.click('#language');
    out.back = await words(page);
    return out;
  } finally {
    await browser.close();
  }
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--autoplay-policy=no-user-gesture-required',
           '--lang=en', '--accept-lang=en'],
  });
  const result = {};
  try {
    const page = await newPage(browser, false);
    await page.waitForFunction(() => window.__kx.firstFrame !== undefined, {timeout: 20000});
    result.first_picture_ms = await page.evaluate(() => window.__kx.firstFrame - window.__kx.dcl);
    // The screen's size: at first, then as the window changes.
    result.fit = [await layout(page)];
    for (const [width, height] of [[1600, 1200], [700, 500], [1280, 1000]]) {
      await page.setViewport({width, height});
      await nextFrame(page);
      result.fit.push(await layout(page));
    }
    await page.setViewport(VIEW);
    await nextFrame(page);
    result.fit.push(await layout(page));

    // The screen at 5 s of machine time, held there by a pause.
    await page.waitForFunction(() => window.kx98Player.time() >= 5, {timeout: 30000, polling: 20});
    result.screen_time_ns = await page.evaluate(() => {
      const p = window.kx98Player;
      p.pause();
      p.draw();
      return Math.round(p.m._kx_time_ms() * 1e6);
    });
    result.paused_button = await page.$eval('#play', (b) => b.getAttribute('aria-label'));
    fs.writeFileSync(path.join(outDir, 'screen.rgb'), Buffer.from(await page.evaluate(canvasRgb), 'base64'));
    await sleep(300);
    result.time_held = (await page.evaluate(() => Math.round(window.kx98Player.m._kx_time_ms() * 1e6))) ===
      result.screen_time_ns;

    // Going on; the player's own keys after F12; then a key ends the run.
    await page.click('#play');
    await sleep(200);
    await page.focus('#screen');
    const downloads = path.join(outDir, 'downloads');
    fs.mkdirSync(downloads, {recursive: true});
    await page.browserContext().setDownloadBehavior({policy: 'allow', downloadPath: downloads});
    const keys = {};
    const state = () => page.evaluate(() => ({
      paused: window.kx98Player.paused,
      ns: Math.round(window.kx98Player.m._kx_time_ms() * 1e6),
      vsync: window.kx98Player.m._kx_vsync(),
      status: document.getElementById('status').textContent,
      button: document.getElementById('play').getAttribute('aria-label'),
      help: !document.getElementById('help').hidden,
      full: document.fullscreenElement ? document.fullscreenElement.id : null,
    }));
    await watchOsd(page);
    await hostKey(page, 'KeyP');
    keys.paused = await state();
    await sleep(300);
    keys.held = await state();
    // Two steps: a retrace more each, the picture and the status line as they are at once.
    keys.steps = [];
    for (let k = 1; k <= 2; ++k) {
      await hostKey(page, 'KeyN');
      keys.steps.push(await state());
      fs.writeFileSync(path.join(outDir, 'step' + k + '.rgb'), Buffer.from(await page.evaluate(canvasRgb), 'base64'));
    }
    await hostKey(page, 'KeyH');
    keys.help_on = (await state()).help;
    keys.help_rows = await page.$$eval('#help tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    await hostKey(page, 'KeyH');
    keys.help_off = (await state()).help;
    await hostKey(page, 'KeyS');
    // The message over the picture, and the picture once it has gone: the page's own
    // screenshots of them, and the canvas's pixels each time.
    await page.waitForFunction(() => document.getElementById('osd').textContent.startsWith('Screenshot'), {timeout: 5000});
    keys.osd_on = await layout(page);
    fs.writeFileSync(path.join(outDir, 'osd-on.png'), Buffer.from(await shownPicture(page), 'base64'));
    fs.writeFileSync(path.join(outDir, 'osd-on.rgb'), Buffer.from(await page.evaluate(canvasRgb), 'base64'));
    await page.waitForFunction(() => document.getElementById('osd').textContent === '', {timeout: 5000});
    fs.writeFileSync(path.join(outDir, 'osd-off.png'), Buffer.from(await shownPicture(page), 'base64'));
    fs.writeFileSync(path.join(outDir, 'osd-off.rgb'), Buffer.from(await page.evaluate(canvasRgb), 'base64'));
    for (let i = 0; i < 150 && !fs.readdirSync(downloads).some((f) => f.endsWith('.png')); ++i) await sleep(100);
    keys.screenshot = fs.readdirSync(downloads).filter((f) => f.endsWith('.png'));
    keys.screenshot_status = await page.$eval('#status', (e) => e.textContent);
    keys.screenshot_all = fs.readdirSync(downloads);
    await hostKey(page, 'KeyF');
    await sleep(300);
    keys.fullscreen = await state();
    keys.fullscreen_layout = await layout(page);
    await hostKey(page, 'KeyF');
    await sleep(300);
    keys.windowed = await state();
    keys.windowed_size = await cssSize(page);
    await hostKey(page, 'KeyP');
    await sleep(200);
    keys.resumed = await state();
    keys.osd = await page.evaluate(() => window.__kx.osd);
    result.keys = keys;
    await page.focus('#screen');
    result.key_ns = await page.evaluate(() => Math.round(window.kx98Player.m._kx_time_ms() * 1e6));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__kx.end !== undefined, {timeout: 20000});
    result.end_status = await page.evaluate(() => window.__kx.end);
    // The trace's last event: the end of the program's restore.
    const trace = (await page.evaluate(() => window.kx98Player.trace())).split('\n').filter(Boolean);
    result.trace_end_us = trace.length ? JSON.parse(trace[trace.length - 1]).t : -1;

    // The recording and definit of the page.
    const t0 = Date.now();
    fs.writeFileSync(path.join(outDir, 'page.gif'),
      Buffer.from(await blobBase64(page, 'window.kx98Player.recordGif()'), 'base64'));
    result.record_ms = Date.now() - t0;
    fs.writeFileSync(path.join(outDir, 'page.def'),
      Buffer.from(await blobBase64(page, 'window.kx98Player.definit()'), 'base64'));
    // A key at a machine time, given as the page's option.
    fs.writeFileSync(path.join(outDir, 'key-at.gif'),
      Buffer.from(await blobBase64(page, 'window.kx98Player.recordGif({keyAt: 2.5, once: true})'), 'base64'));
    // A second player mounted on a canvas of its own, through the module, with other machine
    // options: its first frame (not started) and its recording.
    const other = await page.evaluate(async (base) => {
      const mod = await import(base + 'kx98.mjs');
      const canvas = document.createElement('canvas');
      document.body.appendChild(canvas);
      const p = mod.default.mount(canvas, {lines: 20, ems: 0, fkeyLine: false, autoplay: false});
      await p.ready;
      const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = [];
      for (let i = 0; i < d.length; i += 4) rgb.push(d[i], d[i + 1], d[i + 2]);
      const gif = new Uint8Array(await (await p.recordGif({once: true})).arrayBuffer());
      const b64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(s);
      };
      return {size: [canvas.width, canvas.height], rgb: b64(new Uint8Array(rgb)), gif: b64(gif),
              running: p.running};
    }, url);
    result.other = {size: other.size, running: other.running};
    fs.writeFileSync(path.join(outDir, 'other.rgb'), Buffer.from(other.rgb, 'base64'));
    fs.writeFileSync(path.join(outDir, 'other.gif'), Buffer.from(other.gif, 'base64'));
    await page.close();

    // With reduced motion the page starts paused on its first frame.
    const still = await newPage(browser, true);
    await still.waitForFunction(() => window.__kx.firstFrame !== undefined, {timeout: 20000});
    await sleep(500);
    result.reduced = await still.evaluate(() => ({
      paused: window.kx98Player.paused,
      running: window.kx98Player.running,
      time_ns: Math.round(window.kx98Player.time() * 1e9),
      button: document.getElementById('play').getAttribute('aria-label'),
    }));
    fs.writeFileSync(path.join(outDir, 'reduced.rgb'), Buffer.from(await still.evaluate(canvasRgb), 'base64'));
    await still.close();

    // A tap ends the run; its trace against kx98's with a key at the same machine time.
    const touch = await newPage(browser, false, url, Object.assign({hasTouch: true}, VIEW));
    await touch.waitForFunction(() => window.kx98Player && window.kx98Player.time() >= 2, {timeout: 30000, polling: 20});
    await touch.tap('#screen');
    await touch.waitForFunction(() => window.__kx.end !== undefined, {timeout: 20000});
    result.tap = await touch.evaluate(() => ({status: window.__kx.end, input_ns: window.__kx.inputNs}));
    fs.writeFileSync(path.join(outDir, 'tap.jsonl'), await touch.evaluate(() => window.kx98Player.trace()));
    await touch.close();

    // The speed keys: machine time against the page's clock at 2x, 0.5x and 1x again, each
    // over 1.5 s (5.25 s of machine time in all, within the logo's 9.9).
    const fast = await newPage(browser, false);
    await fast.waitForFunction(() => window.kx98Player && window.kx98Player.time() >= 0.5, {timeout: 30000, polling: 20});
    await fast.focus('#screen');
    result.speeds = [];
    for (const code of ['Digit2', 'Digit5', 'Digit1']) {
      await watchOsd(fast);
      await hostKey(fast, code);
      await sleep(100);
      const rate = await fast.evaluate(async () => {
        const p = window.kx98Player;
        const t0 = performance.now();
        const m0 = p.time();
        await new Promise((r) => setTimeout(r, 1500));
        return ((p.time() - m0) * 1000) / (performance.now() - t0);
      });
      result.speeds.push({key: code, rate, osd: await fast.evaluate(() => window.__kx.osd),
                          running: await fast.evaluate(() => window.kx98Player.running)});
    }
    // pause() and step() after step(), each looked at as it returns: the machine time, the
    // retrace and the status line.
    result.api_steps = await fast.evaluate(() => {
      const p = window.kx98Player;
      const now = (stepped) => ({stepped, ns: Math.round(p.time() * 1e9), vsync: p.m._kx_vsync(),
                                 status: document.getElementById('status').textContent});
      p.pause();
      const out = [now(null)];
      for (let k = 0; k < 5; ++k) out.push(now(p.step()));
      return out;
    });
    await fast.close();

    result.viewports = await viewports(browser);
    result.seek = await seekChecks(browser);

    result.api = await apiChecks(browser);
    result.coders = {http: await coderChecks(browser, url, 'http'),
                     file: await coderChecks(browser, fileUrl, 'file')};
    const english = await newPage(browser, true);
    result.words_en = await words(english);
    await english.close();
    result.language = await languageChecks();

    // Opened from a file: it plays, and a click ends it.
    const local = await newPage(browser, false, fileUrl);
    await local.waitForFunction(() => window.kx98Player && window.kx98Player.time() >= 1.5, {timeout: 30000, polling: 20});
    const localFrames = await local.evaluate(() => window.__kx.firstFrame !== undefined);
    await local.click('#screen');
    await local.waitForFunction(() => window.__kx.end !== undefined, {timeout: 20000});
    result.file = {frames: localFrames, status: await local.evaluate(() => window.__kx.end),
                   status_line: await local.$eval('#status', (e) => e.textContent)};
    await local.close();
  } finally {
    await browser.close();
  }
  result.escaped = escaped;
  fs.writeFileSync(path.join(outDir, 'result.json'), JSON.stringify(result, null, 1));
  console.log(JSON.stringify(result));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
