// The web page's timings in Debian's headless chromium: node web_bench.js URL JOB [CHROMIUM]
// (run by bench/web_bench.py, which serves the page, takes turns with the native kx98 and
// compares). JOB is one round of one kind, so that the runs of the page and of the native
// window interleave:
//   first:   the first picture after DOMContentLoaded (ms), over 3 loads;
//   record:  recordGif() with the logo paused (ms) in one browser: the first (the recording's
//            code not yet compiled in full, the frame coders starting), then, a second later
//            as a person would record again, three more 0.3 s apart;
//   play:    CPU while playing from 2 s of machine time, then paused (see below);
//   embed:   the same for the player alone on a page (kx98.mount on a canvas, nothing else);
//   idle:    a blank page;
//   floor:   a canvas changed HZ times a second (JOB floor:HZ);
//   floor-text: the same and a line of text changed as often (JOB floor-text:HZ).
// Prints one line of JSON.
//
// CPU is what the kernel counts (utime + stime in /proc/PID/stat) for the browser's whole
// process tree (browser, zygotes, GPU, network and storage utilities, renderers), over a window
// of wall time, as a share of one core; each page runs in a browser of its own, in a
// 1280x800 window, so that nothing else is counted. Beside the page playing:
//   idle:    a blank page (what the browser costs doing nothing);
//   floor:   a canvas that changes as often as the logo's screen does and nothing else (what
//            headless chromium costs to show that many pictures a second);
//   paused:  the page paused.
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');

const [url, job, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const WINDOW_S = 6;  // 2 s to 8 s of the logo's 8.9 s
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU seconds of each process of the tree under pid, by its chromium process type.
function treeCpu(pid) {
  const procs = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + d + '/stat', 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites its command line into one string: the type is a word in it.
      const cmd = fs.readFileSync('/proc/' + d + '/cmdline', 'utf8').replace(/\0/g, ' ');
      const type = (/--type=(\S+)/.exec(cmd) || [0, 'browser'])[1];
      const sub = (/--utility-sub-type=(\S+)/.exec(cmd) || [0, ''])[1].split('.')[0];
      procs.set(Number(d), {ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100,
                            type: sub ? type + ':' + sub : type});
    } catch (e) {
      // gone meanwhile
    }
  }
  const out = {};
  const walk = (p) => {
    const me = procs.get(p);
    if (!me) return;
    out[me.type] = (out[me.type] || 0) + me.cpu;
    for (const [c, v] of procs) if (v.ppid === p) walk(c);
  };
  walk(pid);
  return out;
}

const total = (t) => Object.values(t).reduce((a, b) => a + b, 0);

function launch() {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu'],
    defaultViewport: {width: 1280, height: 800},
  });
}

async function load(browser, at) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('DOMContentLoaded', () => {
      window.__dcl = performance.now();
      window.__frames = 0;
      const hook = () => {
        if (!window.kx98) return;  // not the page
        if (!window.kx98Player) return setTimeout(hook, 0);
        window.kx98Player.addEventListener('frame', () => {
          if (window.__first === undefined) window.__first = performance.now();
          ++window.__frames;
        });
      };
      hook();
    });
  });
  await page.goto(at, {waitUntil: 'load'});
  return page;
}

// CPU of the browser over the window (percent of a core), by process type, and the page's
// main-thread task time.
async function measure(browser, page) {
  const pid = browser.process().pid;
  const c0 = treeCpu(pid);
  const m0 = await page.metrics();
  const f0 = await page.evaluate(() => window.__frames || 0);
  const t0 = Date.now();
  await sleep(WINDOW_S * 1000);
  const wall = (Date.now() - t0) / 1000;
  const c1 = treeCpu(pid);
  const m1 = await page.metrics();
  const f1 = await page.evaluate(() => window.__frames || 0);
  const by = {};
  for (const k of Object.keys(c1)) by[k] = (100 * (c1[k] - (c0[k] || 0))) / wall;
  return {
    percent: (100 * (total(c1) - total(c0))) / wall,
    by,
    main_thread: (100 * (m1.TaskDuration - m0.TaskDuration)) / wall,
    frames_per_s: (f1 - f0) / wall,
  };
}

// A canvas changed hz times a second (a strip of it, as the logo's changes are), nothing else;
// with text, a line of text beside it changed as often too (as the page's scrub bar shows the
// time as it plays: each change of the page itself costs headless chromium a frame of its own).
function floorPage(hz, text) {
  return 'data:text/html,' + encodeURIComponent(`<!doctype html><body style="margin:0;background:#111">
<canvas width=640 height=400 style="width:640px;height:400px"></canvas><output></output><script>
const ctx = document.querySelector('canvas').getContext('2d', {alpha: false, desynchronized: true});
const out = document.querySelector('output');
const img = ctx.createImageData(640, 400);
let n = 0;
setInterval(() => {
  img.data[(200 * 640 + (++n % 640)) * 4] = n;
  ctx.putImageData(img, 0, 0, 0, 150, 640, 100);
  if (${text ? 1 : 0}) out.value = (n / ${hz}).toFixed(2) + ' s';
}, ${1000 / hz});
</script>`);
}

// One job's figures, in a browser of its own.
async function run(what) {
  const browser = await launch();
  try {
    if (what === 'first') {
      const out = [];
      for (let i = 0; i < 3; ++i) {
        const page = await load(browser, url);
        await page.waitForFunction(() => window.__first !== undefined);
        out.push(await page.evaluate(() => window.__first - window.__dcl));
        await page.close();
      }
      return out;
    }
    if (what === 'record') {
      const page = await load(browser, url);
      await page.waitForFunction(() => window.kx98Player.m);
      await page.evaluate(() => window.kx98Player.pause());
      const once = () => page.evaluate(async () => {
        const t = performance.now();
        await window.kx98Player.recordGif();
        return performance.now() - t;
      });
      const out = {first: await once(), later: []};
      await sleep(1000);
      for (let i = 0; i < 3; ++i) {
        out.later.push(await once());
        await sleep(300);
      }
      return out;
    }
    if (what === 'play' || what === 'embed') {
      // The logo from 2 s of machine time on (the browser has settled after its start by
      // then), then paused; on the demo page, or alone on a page (web_bench.py serves it).
      const page = await load(browser, what === 'play' ? url : url + 'bench-embed.html');
      await page.waitForFunction(() => window.kx98Player.time() >= 2, {polling: 50});
      const play = await measure(browser, page);
      await page.evaluate(() => window.kx98Player.pause());
      await sleep(500);
      return {play, paused: await measure(browser, page)};
    }
    const [kind, hz] = what.split(':');
    const at = kind === 'idle' ? 'about:blank' : floorPage(Number(hz), kind === 'floor-text');
    const page = await load(browser, at);
    await sleep(2500);
    return await measure(browser, page);
  } finally {
    await browser.close();
  }
}

run(job).then((r) => console.log(JSON.stringify(r)), (e) => {
  console.error(e);
  process.exit(1);
});
