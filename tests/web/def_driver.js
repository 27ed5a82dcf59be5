// Drives Debian's chromium (puppeteer-core) through the page's kx.def panel and kx98.def, on the
// inputs def_test.py wrote into OUT_DIR/cases.json, and writes what the page showed and gave
// into OUT_DIR/result.json (and its downloads under OUT_DIR) for def_test.py to hold against
// the native kx98 def:
//   node def_driver.js URL FILE_URL OUT_DIR [CHROMIUM]
// (FILE_URL: the same page's index.html as a file:// URL.)
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [url, fileUrl, outDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
if (!url || !fileUrl || !outDir) {
  console.error('usage: node def_driver.js URL FILE_URL OUT_DIR [CHROMIUM]');
  process.exit(2);
}
const cases = JSON.parse(fs.readFileSync(path.join(outDir, 'cases.json'), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const escaped = [];
const requests = [];
// The Open button's file chooser, waited for from the start: the browser takes a while to
// hand choosers to puppeteer once asked, and a key pressed before that opens a chooser of its
// own that nobody sees.
let chooser = null;

// Every call of kx98.def on every input, in the page: what it returned or how it refused.
async function apiRuns(page) {
  return page.evaluate(async (inputs) => {
    await kx98.def.load();
    const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const b64 = (u8) => btoa(String.fromCharCode(...u8));
    const run = (fn) => {
      try {
        return {ok: fn()};
      } catch (e) {
        return {error: e.message, cls: e.constructor.name, path: e.path || null};
      }
    };
    const defaults = kx98.def.defaults();
    return inputs.map((c) => {
      const file = bytes(c.bytes);
      const out = {check: run(() => kx98.def.check(file).map((p) => p.line))};
      if (file.length === kx98.def.size) {
        out.json = run(() => kx98.def.json(file));
        out.read = run(() => kx98.def.read(file));
        if (c.full) {
          out.show = run(() => kx98.def.show(file));
          out.diff = run(() => kx98.def.diff(defaults, file).map((p) => p.line));
        }
        if (c.full) out.round = run(() => b64(kx98.def.write(kx98.def.read(file))) === c.bytes);
      } else {
        out.read = run(() => kx98.def.read(file));
      }
      if (c.doc !== undefined) out.write = run(() => b64(kx98.def.write(bytes(c.doc))));
      return out;
    });
  }, cases.api);
}

// The API's edges: arguments that are not bytes or documents, set's refusals with their paths.
async function apiEdges(page) {
  return page.evaluate(() => {
    const d = kx98.def.defaults();
    const run = (fn) => {
      try {
        const v = fn();
        return {ok: v instanceof Uint8Array ? 'bytes ' + v.length : v};
      } catch (e) {
        return {error: e.message, cls: e.constructor.name, path: e.path || null};
      }
    };
    return {
      notBytes: run(() => kx98.def.check('kx.def')),
      notDoc: run(() => kx98.def.write([1])),
      notJson: run(() => kx98.def.write('{')),
      badExt: run(() => kx98.def.set(d, 'ext.3', 'do', '0')),
      badPath: run(() => kx98.def.set(d, 'slot.12.a', '1')),
      badNumber: run(() => kx98.def.set(d, 'slot.2.pair.first', '-129')),
      short: run(() => kx98.def.read(d.slice(1))),
      fromBuffer: run(() => kx98.def.check(d.buffer).length),
      withBase: run(() => kx98.def.write({tail: Array(128).fill(1)}, kx98.def.set(d, 'slot.0.a', '9'))[512]),
    };
  });
}

// What the panel shows of the file it holds: the problems, and each field marked as failing.
async function panelView(page) {
  return page.evaluate(() => {
    const q = (s) => [...document.querySelectorAll(s)];
    return {
      heading: document.getElementById('def-problems-title').textContent,
      problems: q('#def-problems li').map((li) => li.textContent),
      status: document.getElementById('def-status').textContent,
      marked: q('#def-body input[aria-invalid="true"]').map((i) => {
        const note = document.getElementById(i.id + '-check');
        return {path: i.dataset.path, note: note.textContent, tied: i.getAttribute('aria-describedby').split(' ').includes(note.id) && !note.hidden};
      }),
      fields: q('#def-body input[data-path]').length,
      editable: !!document.getElementById('def-diff'),
    };
  });
}

async function waitFor(page, fn, arg) {
  await page.waitForFunction(fn, {timeout: 20000}, arg);
}

// Opens a file through the panel: the Open button's file chooser, the hidden input, or a drop.
async function openFile(page, file, how) {
  const before = await page.$eval('#def-status', (s) => s.textContent);
  await page.$eval('#def-status', (s) => { s.textContent = ''; });
  if (how === 'chooser') {
    await page.focus('#def-open');
    await page.keyboard.press('Enter');
    await (await chooser).accept([file]);
  } else if (how === 'drop') {
    const data = fs.readFileSync(file).toString('base64');
    await page.evaluate((b64, name) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], name));
      const panel = document.getElementById('def-panel');
      panel.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));
      panel.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
    }, data, path.basename(file));
  } else {
    const input = await page.$(how === 'json' ? '#def-json-file' : '#def-file');
    await input.uploadFile(file);
  }
  await waitFor(page, () => document.getElementById('def-status').textContent !== '');
  return before;
}

// Downloads through a button (pressed from the keyboard) into a folder of its own.
let downloads = 0;
async function download(page, button) {
  const dir = path.join(outDir, 'download-' + ++downloads);
  fs.mkdirSync(dir);
  await page.browserContext().setDownloadBehavior({policy: 'allow', downloadPath: dir});
  await page.focus(button);
  await page.keyboard.press('Enter');
  for (let i = 0; i < 200; ++i) {
    const names = fs.readdirSync(dir).filter((n) => !n.endsWith('.crdownload'));
    if (names.length) {
      await sleep(50);
      return path.join(dir, names[0]);
    }
    await sleep(50);
  }
  throw new Error('no download from ' + button);
}

// Types value into a field from the keyboard, replacing what it held.
async function typeInto(page, fieldPath, value) {
  const id = '#def-' + fieldPath.replace(/\./g, '-');
  await page.evaluate((sel) => {
    const details = document.querySelector(sel).closest('details:not([open])');
    if (details) details.open = true;
  }, id);
  await page.focus(id);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(value);
  return page.$eval(id, (i) => ({
    value: i.value,
    invalid: i.getAttribute('aria-invalid'),
    typed: document.getElementById(i.id + '-typed').textContent,
    typedTied: i.getAttribute('aria-describedby').split(' ').includes(i.id + '-typed'),
    limit: document.getElementById(i.id + '-limit').textContent,
  }));
}

async function edits(page, result) {
  await page.$eval('#def-status', (s) => { s.textContent = ''; });
  await page.click('#def-defaults');
  await waitFor(page, () => document.getElementById('def-status').textContent !== '');
  const typed = {};
  for (const [p, v] of cases.edits) typed[p + '=' + v] = await typeInto(page, p, v);
  for (const [p, v] of cases.refused) typed[p + '=' + v] = await typeInto(page, p, v);
  result.typed = typed;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 10)));
  result.diffDefaults = await page.$$eval('#def-diff li', (l) => l.map((li) => li.textContent));
  result.show = await page.$eval('#def-show', (p) => p.textContent);
  result.editedDef = await download(page, '#def-save');
  result.editedJson = await download(page, '#def-save-json');
}

// Every field typed again as it stands: the record must not change.
async function roundTrip(page, file) {
  await openFile(page, file, 'input');
  const count = await page.evaluate(() => {
    let n = 0;
    for (const input of document.querySelectorAll('#def-body input[data-path]')) {
      if (input.value === '' && input.parentElement.querySelector('.def-damaged')) continue;
      input.dispatchEvent(new Event('input', {bubbles: true}));
      ++n;
    }
    return n;
  });
  return {count, file: await download(page, '#def-save')};
}

// An edit of an opened file, compared against that file (the select, from the keyboard).
async function againstOpened(page, file) {
  await openFile(page, file, 'input');
  await typeInto(page, cases.openedEdit[0], cases.openedEdit[1]);
  await page.focus('#def-diff-against');
  await page.keyboard.press('ArrowDown');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 10)));
  return page.evaluate(() => ({
    against: document.getElementById('def-diff-against').value,
    lines: [...document.querySelectorAll('#def-diff li')].map((li) => li.textContent),
  }));
}

// kx98.def on a page of the site's origin with kx98.js alone: no player, no panel.
async function alone(browser) {
  const page = await browser.newPage();
  await page.goto(url + 'def_panel.css', {waitUntil: 'load'});
  const r = await page.evaluate((src) => new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = () => {
      let before;
      try {
        kx98.def.check(new Uint8Array(0));
      } catch (e) {
        before = e.message;
      }
      kx98.def.load().then((d) => resolve({before, players: typeof window.kx98Player,
        check: d.check(d.defaults()).length, size: d.write({}).length}), (e) => resolve({error: e.message}));
    };
    document.head.append(s);
  }), url + 'kx98.js');
  await page.close();
  return r;
}

// The panel on the page opened from a file: kx98.def's module from kx98-def-wasm.js.
async function fromFile(browser) {
  const page = await browser.newPage();
  try {
    await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
    await page.goto(fileUrl, {waitUntil: 'load'});
    await page.click('#def-defaults');
    await waitFor(page, () => !!document.getElementById('def-diff'));
    return await page.evaluate(() => ({
      status: document.getElementById('def-status').textContent,
      check: kx98.def.check(kx98.def.defaults()).length,
      scripts: [...document.scripts].map((s) => s.src.split('/').pop()).filter(Boolean),
    }));
  } catch (e) {
    return {error: String(e)};
  } finally {
    await page.close();
  }
}

// The panel's headings, buttons and other words a reader sees, once started from the defaults.
async function panelWords(page) {
  return page.evaluate(() => {
    const texts = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
    return {
      lang: document.documentElement.lang,
      headings: texts('#def-panel h2, #def-panel h3'),
      buttons: texts('#def-panel .def-bar button'),
      bar: document.querySelector('#def-panel .def-bar').getAttribute('aria-label'),
      summaries: texts('#def-panel summary'),
      legends: texts('#def-panel legend').slice(0, 3),
      labels: texts('#def-panel label').slice(0, 6),
      hint: document.querySelector('#def-panel .def-hint').textContent,
      status: document.getElementById('def-status').textContent,
    };
  });
}

// A browser whose language is Japanese: the panel in Japanese, then in English by the page's
// switch.
async function japanese() {
  const browser = await puppeteer.launch({executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--lang=ja', '--accept-lang=ja']});
  try {
    const page = await browser.newPage();
    await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
    page.on('pageerror', (e) => escaped.push('page error (ja): ' + e.message));
    await page.goto(url, {waitUntil: 'load'});
    await page.click('#def-defaults');
    await waitFor(page, () => !!document.getElementById('def-diff'));
    const out = {ja: await panelWords(page)};
    await page.click('#language');
    out.en = await panelWords(page);
    return out;
  } finally {
    await browser.close();
  }
}

async function accessibility(page) {
  return page.evaluate(() => {
    const inputs = [...document.querySelectorAll('#def-panel input:not([type=file]), #def-panel select')];
    const unlabelled = inputs.filter((i) => !(i.labels && i.labels.length && i.labels[0].textContent.trim()) &&
      !i.getAttribute('aria-label')).map((i) => i.id);
    const live = [...document.querySelectorAll('#def-panel [aria-live], #def-panel [role=status], #def-panel [role=alert]')];
    const first = document.querySelector('#def-problems button');
    let goTo = null;
    if (first) {
      first.focus();
      first.click();
      goTo = {want: first.textContent, focused: document.activeElement.dataset.path || null};
    }
    return {unlabelled, live: live.length, goTo};
  });
}

async function phone(browser) {
  const page = await browser.newPage();
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
  await page.goto(url, {waitUntil: 'load'});
  await page.click('#def-defaults');
  await waitFor(page, () => !!document.getElementById('def-diff'));
  const r = await page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect();
    const panel = document.getElementById('def-panel');
    return {
      scroll: document.documentElement.scrollWidth,
      view: innerWidth,
      outside: [...panel.querySelectorAll('button, input:not([type=file]), select')].filter((e) => {
        const b = box(e);
        return b.width > 0 && (b.left < -0.5 || b.right > innerWidth + 0.5);
      }).map((e) => e.id),
      small: [...panel.querySelectorAll('.def-bar button, .def-text input')].filter((e) => box(e).height < 44).map((e) => e.id),
    };
  });
  await page.screenshot({path: path.join(outDir, 'phone.png')});
  await page.close();
  return r;
}

async function main() {
  const browser = await puppeteer.launch({executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--lang=en', '--accept-lang=en']});
  const result = {};
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 900});
    await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
    page.on('pageerror', (e) => escaped.push('page error: ' + e.message));
    page.on('console', (m) => m.type() === 'error' && escaped.push('console: ' + m.text()));
    // Every request but blob downloads: those of the page as it loads, and those after it.
    const loading = [];
    let asked = loading;
    page.on('request', (r) => {
      if (!/^(blob|data):/.test(r.url())) asked.push({url: r.url(), method: r.method(), data: !!r.postData()});
    });
    await page.goto(url, {waitUntil: 'load'});
    // The player drawing its first picture: all the page fetches without the panel used.
    await page.evaluate(() => window.kx98Player.ready.then(() => 0));
    result.loading = loading;
    asked = requests;
    chooser = page.waitForFileChooser({timeout: 120000});
    chooser.catch(() => {});
    const t0 = Date.now();
    result.api = await apiRuns(page);
    result.api_ms = Date.now() - t0;
    result.edges = await apiEdges(page);
    result.ms = {api: Date.now() - t0};
    result.opened = [];
    for (const [file, how] of cases.open) {
      await openFile(page, file, how);
      result.opened.push(await panelView(page));
    }
    result.ms.open = Date.now() - t0;
    // A file dropped outside the panel: refused there, neither opened by the browser nor by it.
    result.dropOutside = await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(4076)], 'kx.def'));
      const status = document.getElementById('def-status').textContent;
      const [over, drop] = ['dragover', 'drop'].map((type) => {
        const e = new DragEvent(type, {dataTransfer: dt, bubbles: true, cancelable: true});
        document.querySelector('h1').dispatchEvent(e);
        return e.defaultPrevented;
      });
      return {over, drop, same: document.getElementById('def-status').textContent === status};
    });
    result.a11y = await accessibility(page);
    await edits(page, result);
    await openFile(page, cases.jsonUpload, 'json');
    result.jsonUpload = await download(page, '#def-save');
    result.ms.edits = Date.now() - t0;
    result.againstOpened = await againstOpened(page, cases.rounds[1]);
    result.rounds = [];
    for (const file of cases.rounds) result.rounds.push(await roundTrip(page, file));
    result.ms.rounds = Date.now() - t0;
    result.phone = await phone(browser);
    result.alone = await alone(browser);
    result.local = await fromFile(browser);
    result.japanese = await japanese();
    result.ms.phone = Date.now() - t0;
    await page.screenshot({path: path.join(outDir, 'panel.png'), fullPage: false});
  } finally {
    await browser.close();
  }
  result.escaped = escaped;
  result.requests = requests;
  fs.writeFileSync(path.join(outDir, 'result.json'), JSON.stringify(result));
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
