// Drives Debian's chromium (headless, through puppeteer-core, no browser download) against the
// page at URL and writes what it saw into OUT_DIR for web_test.py to check against the native
// kx98: node page_driver.js URL OUT_DIR [CHROMIUM]
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [url, outDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
if (!url || !outDir) {
  console.error('usage: node page_driver.js URL OUT_DIR [CHROMIUM]');
  process.exit(2);
}

async function newPage(browser, reduce) {
  const page = await browser.newPage();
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
    });
  });
  await page.goto(url, {waitUntil: 'load'});
  return page;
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
    await new Promise((r) => setTimeout(r, 300));
    result.time_held = (await page.evaluate(() => Math.round(window.kx98Player.m._kx_time_ms() * 1e6))) ===
      result.screen_time_ns;

    // Going on, then a key ends the run.
    await page.click('#play');
    await new Promise((r) => setTimeout(r, 200));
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
    await new Promise((r) => setTimeout(r, 500));
    result.reduced = await still.evaluate(() => ({
      paused: window.kx98Player.paused,
      running: window.kx98Player.running,
      time_ns: Math.round(window.kx98Player.time() * 1e9),
      button: document.getElementById('play').getAttribute('aria-label'),
    }));
    fs.writeFileSync(path.join(outDir, 'reduced.rgb'), Buffer.from(await still.evaluate(canvasRgb), 'base64'));
    await still.close();
  } finally {
    await browser.close();
  }
  fs.writeFileSync(path.join(outDir, 'result.json'), JSON.stringify(result, null, 1));
  console.log(JSON.stringify(result));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
