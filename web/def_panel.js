// The page's kx.def panel: open a kx.def (or its JSON), see it as kx98 def show lists it with
// the problems kx98 def check finds marked where they are, edit it field by field with kx98 def
// set's rules, compare it as kx98 def diff does, and download it. Every reading, check and
// write is kx98 def's own code in the module (kx98.def, web/def_api.cpp); nothing here decides
// what a field may hold, and nothing leaves the browser.
(function () {
  'use strict';

  // Every word the panel shows, in one place, from the page's catalogue (kx98.tr: po/ja.po's
  // "page" entries) in the page's language when it is shown; {0}, {1}... are the arguments.
  // What kx98 def's own code says (check's problems, refusals) comes from the module as it is.
  const tr = (text, ...args) => window.kx98.tr(text, ...args);
  const T = {
    fileBar: () => tr('kx.def file'),
    open: () => tr('Open kx.def…'),
    defaults: () => tr('Start from the defaults'),
    openJson: () => tr('Open JSON…'),
    drop: () => tr('or drop a kx.def or its JSON anywhere on this panel. Files stay in your browser.'),
    loading: () => tr('Loading kx98 def…'),
    saveDef: () => tr('Download kx.def'),
    saveJson: () => tr('Download JSON'),
    problems: (n) => (n === 0 ? tr('Problems: none (kx98 def check finds nothing)') : tr('Problems: {0}', n)),
    problemsIntro: () => tr('As kx98 def check prints them; each goes to its field.'),
    diff: () => tr('Differences'),
    diffAgainst: () => tr('Against'),
    againstDefaults: () => tr('the defaults'),
    againstOpened: () => tr('the file as opened'),
    noDiff: () => tr('No differences.'),
    showText: () => tr('As kx98 def show prints it'),
    extTable: () => tr('ExtensionTable (128 entries, by group)'),
    group: (g) => tr('Group {0}', g),
    unset: (runs) => tr('Unset entries ("   0"): {0}', runs),
    entry: (e) => tr('Entry {0}', e),
    extension: () => tr('extension'),
    groupNumber: () => tr('group'),
    pairTable: () => tr('PairTable (8 entries)'),
    pair: (p) => tr('Pair {0}', p),
    first: () => tr('first'),
    second: () => tr('second'),
    slot: (s) => tr('Slot {0}', s),
    slotPair: (which) => tr('pair {0}', which),
    area: (zero) => (zero ? tr('Area (64 bytes, all zero)') : tr('Area (64 bytes)')),
    areaByte: (s, i) => tr('Slot {0} area byte {1}', s, i),
    text: (t) => tr('text {0}', t),
    tail: (zero) => (zero ? tr('TailBytes (128 bytes, all zero)') : tr('TailBytes (128 bytes)')),
    tailByte: (i) => tr('Tail byte {0}', i),
    extLimit: () => tr('Up to 3 of A-Z 0-9 ! # $ % & \' ( ) - @ ^ _ ` { } ~, blanks only on the right'),
    byteLimit: () => tr('A whole number from {0} to {1}', 0, 255),
    signedLimit: () => tr('A whole number from {0} to {1}', -128, 127),
    textLimit: (n) => tr('{0} of 23 bytes in Shift_JIS', n),
    // TRANSLATORS: {1} is kx98 def's own words for what is wrong with the bytes {0} (in hex).
    damaged: (hex, why) => tr('Bytes {0}: {1}. Type a value to replace them.', hex, why),
    opened: (name, n) => (n === 1 ? tr('{0}: {1} problem.', name, n) : tr('{0}: {1} problems.', name, n)),
    notRecord: (name, size) => tr('{0} is {1} bytes, not 4076: it cannot be shown or edited. Its ' +
      'problems are listed; open another file or start from the defaults.', name, size),
    started: () => tr('The defaults (as definit writes them).'),
    // TRANSLATORS: {0} is kx98 def's own reason, as the module gives it.
    refused: (why) => tr('Refused: {0}', why),
    saved: (name, n) => tr('{0}: {1} bytes.', name, n),
  };

  const section = document.getElementById('def-panel');
  if (!section || !window.kx98) return;
  const def = kx98.def;
  const el = (tag, props, ...kids) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (k === 'text') e.textContent = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const kid of kids) if (kid) e.append(kid);
    return e;
  };
  const idOf = (path) => 'def-' + path.replace(/\./g, '-');

  const state = {
    name: '',
    file: null,      // the file as opened
    bytes: null,     // the record as edited; null for a file that is not one
    opened: null,    // the record as opened, for the difference view
    fields: null,    // kx98 def's fields, by path
  };

  // The panel's frame: the file controls, the live region, then what a file fills in.
  const live = el('p', {id: 'def-status', role: 'status', 'aria-live': 'polite'});
  const picker = el('input', {type: 'file', id: 'def-file', hidden: '', accept: '.def,.DEF,application/octet-stream'});
  const jsonPicker = el('input', {type: 'file', id: 'def-json-file', hidden: '', accept: '.json,application/json'});
  const bar = el('div', {class: 'def-bar', role: 'toolbar'},
    el('button', {type: 'button', id: 'def-open', onclick: () => picker.click()}),
    el('button', {type: 'button', id: 'def-defaults', onclick: () => startDefaults()}),
    el('button', {type: 'button', id: 'def-open-json', onclick: () => jsonPicker.click()}),
    el('button', {type: 'button', id: 'def-save', disabled: '', onclick: () => saveDef()}),
    el('button', {type: 'button', id: 'def-save-json', disabled: '', onclick: () => saveJson()}));
  const hint = el('p', {class: 'def-hint'});
  const body = el('div', {id: 'def-body'});
  section.append(bar, hint, picker, jsonPicker, live, body);
  // The frame's words, again when the page's language changes.
  function label() {
    bar.setAttribute('aria-label', T.fileBar());
    for (const [id, key] of [['def-open', 'open'], ['def-defaults', 'defaults'], ['def-open-json', 'openJson'],
      ['def-save', 'saveDef'], ['def-save-json', 'saveJson']]) {
      document.getElementById(id).textContent = T[key]();
    }
    hint.textContent = T.drop();
  }
  label();

  // The live region: kx98's words as they are (say), or a message of T with its arguments
  // (sayT), said again in the other language when the page's changes.
  let said = null;
  const say = (text) => {
    said = null;
    live.textContent = text;
  };
  const sayT = (key, ...args) => {
    said = [key, args];
    live.textContent = T[key](...args);
  };
  document.addEventListener('kx98-language', () => {
    label();
    if (state.file) render();
    if (said) sayT(said[0], ...said[1]);
  });
  const loaded = () => (def.loaded ? Promise.resolve(def) : (sayT('loading'), def.load()));
  function fieldsByPath() {
    if (!state.fields) state.fields = new Map(def.fields().map((f) => [f.path, f]));
    return state.fields;
  }

  function save(bytesOrText, name, type) {
    const a = el('a', {href: URL.createObjectURL(new Blob([bytesOrText], {type})), download: name});
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }
  function saveDef() {
    if (!state.bytes) return;
    save(state.bytes, 'kx.def', 'application/octet-stream');
    sayT('saved', 'kx.def', state.bytes.length);
  }
  function saveJson() {
    if (!state.bytes) return;
    const text = def.json(state.bytes);
    save(text, 'kx.def.json', 'application/json');
    sayT('saved', 'kx.def.json', new TextEncoder().encode(text).length);
  }

  // A file's bytes as the panel's record (or, for one of another size, its problems alone).
  function show(name, bytes) {
    state.name = name;
    state.file = bytes;
    const whole = bytes.length === def.size;
    state.bytes = whole ? bytes : null;
    state.opened = whole ? bytes : null;
    for (const id of ['def-save', 'def-save-json']) document.getElementById(id).disabled = !whole;
    render();
    const problems = def.check(bytes);
    if (whole) sayT('opened', name, problems.length);
    else sayT('notRecord', name, bytes.length);
  }
  function startDefaults() {
    loaded().then(() => {
      show('kx.def', def.defaults());
      sayT('started');
    }, (e) => say(e.message));
  }
  // A kx.def, or a JSON document (by its name or its first character) built as kx98 def build
  // builds one on the defaults.
  function openFile(file) {
    if (!file) return;
    Promise.all([loaded(), file.arrayBuffer()]).then(([, buffer]) => {
      const bytes = new Uint8Array(buffer);
      const first = bytes.find((b) => b !== 0x20 && b !== 0x0a && b !== 0x0d && b !== 0x09);
      if (/\.json$/i.test(file.name) || (bytes.length !== def.size && first === 0x7b)) {
        show(file.name, def.write(bytes));
      } else {
        show(file.name, bytes);
      }
    }).catch((e) => sayT('refused', e.message));
  }
  picker.addEventListener('change', () => { openFile(picker.files[0]); picker.value = ''; });
  jsonPicker.addEventListener('change', () => { openFile(jsonPicker.files[0]); jsonPicker.value = ''; });
  section.addEventListener('dragover', (e) => {
    e.preventDefault();
    section.classList.add('def-drop');
  });
  section.addEventListener('dragleave', () => section.classList.remove('def-drop'));
  section.addEventListener('drop', (e) => {
    e.preventDefault();
    section.classList.remove('def-drop');
    openFile(e.dataTransfer && e.dataTransfer.files[0]);
  });
  // A file dropped anywhere else would have the browser open it in the page's place: there a
  // file's drag is refused instead. The panel's handlers above come first and keep theirs.
  const carriesFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files');
  document.addEventListener('dragover', (e) => {
    if (e.defaultPrevented || !carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'none';
  });
  document.addEventListener('drop', (e) => {
    if (carriesFiles(e)) e.preventDefault();
  });

  // ---- The view of a file: problems, differences, the fields, show's text. ----

  function render() {
    const focused = document.activeElement && document.activeElement.id;
    body.replaceChildren();
    body.append(problemsView(), el('div', {id: 'def-problems-list'}));
    if (state.bytes) {
      const doc = def.read(state.bytes);
      body.append(diffView(), extView(doc), pairView(doc), ...doc.slot.map(slotView),
        bytesView('tail', doc.tail, T.tail, T.tailByte), showView());
    }
    refresh();
    const again = focused && document.getElementById(focused);
    if (again && body.contains(again)) again.focus();
  }

  // After every change: the problems, the marks at the fields, the differences, show's text.
  function refresh() {
    clearTimeout(pending);
    pending = 0;
    listProblems(def.check(state.bytes || state.file));
    if (!state.bytes) return;
    listDiff();
    document.getElementById('def-show').textContent = def.show(state.bytes);
  }

  function problemsView() {
    return el('section', {class: 'def-problems', 'aria-labelledby': 'def-problems-title'},
      el('h3', {id: 'def-problems-title'}), el('p', {class: 'def-hint', text: T.problemsIntro()}),
      el('ul', {id: 'def-problems'}));
  }
  function listProblems(problems) {
    document.getElementById('def-problems-title').textContent = T.problems(problems.length);
    const list = document.getElementById('def-problems');
    list.replaceChildren(...problems.map((p) => el('li', {},
      p.path ? el('button', {type: 'button', class: 'def-link', text: p.line,
        onclick: () => goTo(p.path)}) : el('span', {text: p.line}))));
    markFields(problems);
  }
  // Each field check finds fault with: aria-invalid, and check's words beside it.
  function markFields(problems) {
    const by = new Map();
    for (const p of problems) if (p.path) by.set(p.path, (by.get(p.path) || []).concat(p.line));
    for (const note of body.querySelectorAll('.def-check')) {
      const path = note.dataset.path;
      const lines = by.get(path) || [];
      note.textContent = lines.join('\n');
      note.hidden = !lines.length;
      setInvalid(document.getElementById(idOf(path)), 'check', lines.length > 0);
    }
  }
  function setInvalid(input, why, bad) {
    if (!input) return;
    input.dataset[why] = bad ? '1' : '';
    const invalid = input.dataset.check === '1' || input.dataset.typed === '1';
    input.setAttribute('aria-invalid', String(invalid));
    input.classList.toggle('def-bad', invalid);
  }
  function goTo(path) {
    const input = document.getElementById(idOf(path));
    if (!input) return;
    const closed = input.closest('details:not([open])');
    if (closed) closed.open = true;
    input.focus();
  }

  function diffView() {
    const against = el('select', {id: 'def-diff-against', onchange: () => listDiff()},
      el('option', {value: 'defaults', text: T.againstDefaults()}),
      el('option', {value: 'opened', text: T.againstOpened()}));
    return el('section', {class: 'def-diff', 'aria-labelledby': 'def-diff-title'},
      el('h3', {id: 'def-diff-title', text: T.diff()}),
      el('label', {}, T.diffAgainst() + ' ', against),
      el('ul', {id: 'def-diff'}));
  }
  function listDiff() {
    const against = document.getElementById('def-diff-against').value;
    const a = against === 'opened' ? state.opened : def.defaults();
    const lines = def.diff(a, state.bytes);
    document.getElementById('def-diff').replaceChildren(...(lines.length
      ? lines.map((d) => el('li', {text: d.line}))
      : [el('li', {text: T.noDiff()})]));
  }

  function showView() {
    return el('details', {class: 'def-show'}, el('summary', {text: T.showText()}),
      el('pre', {id: 'def-show', tabindex: '0'}));
  }

  // ---- The fields. ----

  // One field's input: its label, its limit and what is wrong with it, each tied to it for
  // screen readers; typing sets it through kx98 def set's rules at once, or refuses the value
  // there.
  function field(path, label, value, hint, inGrid) {
    const f = fieldsByPath().get(path);
    const id = idOf(path);
    const damaged = value !== null && typeof value === 'object';
    const input = el('input', {id, type: 'text', autocomplete: 'off', spellcheck: 'false',
      'data-path': path, 'aria-describedby': id + '-limit ' + id + '-typed ' + id + '-check'});
    if (f.kind === 'byte' || f.kind === 'signed_byte') {
      input.setAttribute('inputmode', f.kind === 'byte' ? 'numeric' : 'text');
      input.setAttribute('size', '4');
    }
    if (f.kind === 'extension') input.setAttribute('size', '4');
    input.value = damaged ? '' : String(value);
    input.addEventListener('input', () => typed(input, f));
    // In a grid of bytes the label and the limit are for screen readers alone.
    const quiet = inGrid ? ' def-sr' : '';
    const limit = el('span', {id: id + '-limit', class: 'def-limit' + quiet, text: hint(f)});
    const box = el('div', {class: 'def-field def-' + f.kind},
      el('label', {for: id, class: quiet.trim(), text: label}), input, limit,
      el('span', {id: id + '-typed', class: 'def-typed', hidden: ''}),
      el('span', {id: id + '-check', class: 'def-check', 'data-path': path, hidden: ''}));
    if (damaged) box.append(el('span', {class: 'def-damaged', text: T.damaged(value.hex, value.problem)}));
    return box;
  }
  function limitOf(f) {
    if (f.kind === 'byte') return T.byteLimit();
    if (f.kind === 'signed_byte') return T.signedLimit();
    if (f.kind === 'extension') return T.extLimit();
    const at = f.offset;
    const n = state.bytes.subarray(at, at + f.size).indexOf(0);
    return T.textLimit(n < 0 ? f.size : n);
  }
  function typed(input, f) {
    const note = document.getElementById(input.id + '-typed');
    try {
      state.bytes = def.set(state.bytes, f.path, input.value);
      note.hidden = true;
      note.textContent = '';
      setInvalid(input, 'typed', false);
    } catch (e) {
      const why = e.message.replace(/^kx98\.def: /, '');
      // Said once in the live region, and kept at the field.
      if (note.textContent !== why) sayT('refused', why);
      note.textContent = why;
      note.hidden = false;
      setInvalid(input, 'typed', true);
      return;
    }
    document.getElementById(input.id + '-limit').textContent = limitOf(f);
    later();
  }
  // The views of the whole file once the typing of the moment is over, not at each key.
  let pending = 0;
  function later() {
    if (!pending) pending = setTimeout(() => { pending = 0; refresh(); });
  }

  // The extension table by group as show lists it, the unset entries (three blanks and '0')
  // folded away.
  function extView(doc) {
    const groups = new Map();
    const unset = [];
    for (const e of doc.ext) {
      if (e.extension === '   ' && e.group === 48) unset.push(e);
      else groups.set(e.group, (groups.get(e.group) || []).concat(e));
    }
    const box = el('section', {class: 'def-ext', 'aria-labelledby': 'def-ext-title'},
      el('h3', {id: 'def-ext-title', text: T.extTable()}));
    for (const g of [...groups.keys()].sort((a, b) => a - b)) {
      box.append(el('fieldset', {}, el('legend', {text: T.group(g)}), ...groups.get(g).map(extRow)));
    }
    if (unset.length) {
      box.append(el('details', {}, el('summary', {text: T.unset(runs(unset.map((e) => e.index)))}),
        ...unset.map(extRow)));
    }
    return box;
  }
  function extRow(e) {
    const row = el('div', {class: 'def-row', role: 'group', 'aria-label': T.entry(e.index)},
      el('span', {class: 'def-row-name', text: T.entry(e.index)}),
      field('ext.' + e.index + '.extension', T.extension(), e.extension, limitOf),
      field('ext.' + e.index + '.group', T.groupNumber(), e.group, limitOf));
    // A new group regroups the table once the value is in, after the focus has moved on.
    row.querySelector('[data-path$=".group"]').addEventListener('change', () => setTimeout(render));
    return row;
  }
  function runs(numbers) {
    const out = [];
    for (let i = 0; i < numbers.length;) {
      let j = i;
      while (j + 1 < numbers.length && numbers[j + 1] === numbers[j] + 1) ++j;
      out.push(j > i ? numbers[i] + '-' + numbers[j] : String(numbers[i]));
      i = j + 1;
    }
    return out.join(', ');
  }

  function pairView(doc) {
    return el('section', {class: 'def-pairs', 'aria-labelledby': 'def-pairs-title'},
      el('h3', {id: 'def-pairs-title', text: T.pairTable()}),
      ...doc.pair.map((p) => el('div', {class: 'def-row', role: 'group', 'aria-label': T.pair(p.index)},
        el('span', {class: 'def-row-name', text: T.pair(p.index)}),
        field('pair.' + p.index + '.first', T.first(), p.first, limitOf),
        field('pair.' + p.index + '.second', T.second(), p.second, limitOf))));
  }

  function slotView(s) {
    const at = 'slot.' + s.index + '.';
    return el('section', {class: 'def-slot', 'aria-labelledby': idOf(at + 'title')},
      el('h3', {id: idOf(at + 'title'), text: T.slot(s.index)}),
      el('div', {class: 'def-row'},
        field(at + 'a', 'a', s.a, limitOf), field(at + 'b', 'b', s.b, limitOf),
        field(at + 'c', 'c', s.c, limitOf),
        field(at + 'pair.first', T.slotPair(T.first()), s.pair.first, limitOf),
        field(at + 'pair.second', T.slotPair(T.second()), s.pair.second, limitOf)),
      el('div', {class: 'def-texts'}, ...s.text.map((t, k) => field(at + 'text.' + k, T.text(k), t, limitOf))),
      bytesView(at + 'area', s.area, T.area, (i) => T.areaByte(s.index, i)));
  }

  // A block of bytes, folded away: "all zero" or not in its summary.
  function bytesView(path, values, title, label) {
    const zero = values.every((v) => v === 0);
    return el('details', {class: 'def-bytes'}, el('summary', {text: title(zero)}),
      el('div', {class: 'def-grid'}, ...values.map((v, i) => field(path + '.' + i, label(i), v, limitOf, true))));
  }

  window.kx98DefPanel = {open: (name, bytes) => loaded().then(() => show(name, bytes)), state};
})();
