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

async function newPage(browser, reduce, at = url, view = VIEW) {
  const page = await browser.newPage();
  await page.setViewport(view);
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') console.error('page console:', m.text());
  });
  if (reduce) await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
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

// The canvas's size on the page, CSS pixels.
const cssSize = (page) => page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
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

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
  });
  const result = {};
  try {
    const page = await newPage(browser, false);
    await page.waitForFunction(() => window.__kx.firstFrame !== undefined, {timeout: 20000});
    result.first_picture_ms = await page.evaluate(() => window.__kx.firstFrame - window.__kx.dcl);
    // The screen's size: at first, then as the window changes.
    result.fit = {first: await cssSize(page), view: [VIEW.width, VIEW.height]};
    for (const [name, w, h] of [['large', 1600, 1200], ['small', 700, 500]]) {
      await page.setViewport({width: w, height: h});
      await nextFrame(page);
      result.fit[name] = await cssSize(page);
      result.fit[name + '_view'] = [w, h];
    }
    await page.setViewport(VIEW);
    await nextFrame(page);
    result.fit.back = await cssSize(page);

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
      button: document.getElementById('play').getAttribute('aria-label'),
      help: !document.getElementById('help').hidden,
      full: document.fullscreenElement ? document.fullscreenElement.id : null,
    }));
    await hostKey(page, 'KeyP');
    keys.paused = await state();
    await sleep(300);
    keys.held = await state();
    // Two steps: a picture more each, still paused.
    await page.evaluate(() => {
      window.__kx.frames = 0;
      window.kx98Player.addEventListener('frame', () => ++window.__kx.frames);
    });
    keys.steps = [];
    for (let k = 1; k <= 2; ++k) {
      await hostKey(page, 'KeyN');
      await page.waitForFunction((n) => window.__kx.frames >= n, {timeout: 5000}, k);
      await sleep(200);
      keys.steps.push(Object.assign(await state(), {frames: await page.evaluate(() => window.__kx.frames)}));
      fs.writeFileSync(path.join(outDir, 'step' + k + '.rgb'), Buffer.from(await page.evaluate(canvasRgb), 'base64'));
    }
    await hostKey(page, 'KeyH');
    keys.help_on = (await state()).help;
    await hostKey(page, 'KeyH');
    keys.help_off = (await state()).help;
    await hostKey(page, 'KeyS');
    for (let i = 0; i < 150 && !fs.readdirSync(downloads).some((f) => f.endsWith('.png')); ++i) await sleep(100);
    keys.screenshot = fs.readdirSync(downloads).filter((f) => f.endsWith('.png'));
    keys.screenshot_status = await page.$eval('#status', (e) => e.textContent);
    keys.screenshot_all = fs.readdirSync(downloads);
    await hostKey(page, 'KeyF');
    await sleep(300);
    keys.fullscreen = await state();
    keys.fullscreen_size = await cssSize(page);
    keys.screen = await page.evaluate(() => [innerWidth, innerHeight]);
    await hostKey(page, 'KeyF');
    await sleep(300);
    keys.windowed = await state();
    keys.windowed_size = await cssSize(page);
    await hostKey(page, 'KeyP');
    await sleep(200);
    keys.resumed = await state();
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
    // Bad options are refused with the command line's message.
    result.bad_option = await page.evaluate(() =>
      window.kx98Player.recordGif({ems: 'lots'}).then(() => 'accepted', (e) => e.message));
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
  fs.writeFileSync(path.join(outDir, 'result.json'), JSON.stringify(result, null, 1));
  console.log(JSON.stringify(result));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
