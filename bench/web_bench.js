// The web page's timings in Debian's headless chromium: node web_bench.js URL (run by
// bench/web_bench.py, which serves the page and compares with the native kx98). Prints JSON.
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');

const [url, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU seconds (user + system) of a process and all its descendants.
function treeCpu(pid) {
  const hz = 100;
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + d + '/stat', 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({pid: Number(d), cpu: (Number(f[11]) + Number(f[12])) / hz});
    } catch (e) {
      // gone meanwhile
    }
  }
  let total = 0;
  const own = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
  const f = own.slice(own.lastIndexOf(')') + 2).split(' ');
  total += (Number(f[11]) + Number(f[12])) / hz;
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      total += c.cpu;
      walk(c.pid);
    }
  };
  walk(pid);
  return total;
}

async function load(browser) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('DOMContentLoaded', () => {
      window.__dcl = performance.now();
      const hook = () => {
        if (!window.kx98Player) return setTimeout(hook, 0);
        window.kx98Player.addEventListener('frame', () => {
          if (window.__first === undefined) window.__first = performance.now();
        });
      };
      hook();
    });
  });
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.__first !== undefined);
  return page;
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu'],
  });
  const out = {};
  try {
    const firsts = [];
    for (let i = 0; i < 5; ++i) {
      const page = await load(browser);
      firsts.push(await page.evaluate(() => window.__first - window.__dcl));
      await page.close();
    }
    out.first_picture_ms = median(firsts);

    // CPU of the whole browser while the logo plays, 1 s to 7 s of machine time.
    const page = await load(browser);
    await page.waitForFunction(() => window.kx98Player.time() >= 1, {polling: 20});
    const pid = browser.process().pid;
    const c0 = treeCpu(pid);
    const m0 = await page.metrics();
    const t0 = Date.now();
    await sleep(6000);
    const wall = (Date.now() - t0) / 1000;
    const c1 = treeCpu(pid);
    const m1 = await page.metrics();
    out.play_cpu_browser_percent = (100 * (c1 - c0)) / wall;
    out.play_cpu_page_main_thread_percent = (100 * (m1.TaskDuration - m0.TaskDuration)) / wall;
    out.machine_s_in_window = await page.evaluate(() => window.kx98Player.time());
    // The same while paused: the browser's own share.
    await page.evaluate(() => window.kx98Player.pause());
    const p0 = treeCpu(pid);
    const q0 = await page.metrics();
    await sleep(3000);
    out.paused_cpu_browser_percent = (100 * (treeCpu(pid) - p0)) / 3;
    out.paused_cpu_page_main_thread_percent = (100 * ((await page.metrics()).TaskDuration - q0.TaskDuration)) / 3;

    const records = [];
    for (let i = 0; i < 3; ++i) {
      records.push(await page.evaluate(async () => {
        const t = performance.now();
        await window.kx98Player.recordGif();
        return performance.now() - t;
      }));
    }
    out.record_ms = median(records);
    await page.close();
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(out));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
