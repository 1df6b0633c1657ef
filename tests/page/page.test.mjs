// The installer page in a real browser engine (headless Chromium), with test fakes standing in for
// the native side: they record every call and answer as each test wants.
//
// Environment: KRV_SOURCE_DIR (the tree), KRV_PAGE_TEST_MODULES (a node_modules folder holding
// playwright-core and axe-core), KRV_PAGE_SHOTS (optional: where the layout and forced-colours
// tests leave their screenshots).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(path.join(process.env.KRV_PAGE_TEST_MODULES, 'index.js'));
const { chromium } = require('playwright-core');
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const pageUrl = pathToFileURL(path.join(process.env.KRV_SOURCE_DIR, 'installer/page/page.html')).href;
const shots = process.env.KRV_PAGE_SHOTS;

const defaultDir = 'C:\\Users\\Zoé\\AppData\\Local\\Programs\\KRV Stage Forge';
// The longest sentence the folder check words, as the native side sends it: an error step first.
const refusedFolder = 'Impossible d\'installer dans « D:\\Mes documents partagés\\Jeux vidéo de la famille\\Sauvegardes » : ' +
  'ce dossier contient déjà des fichiers qui ne sont pas une installation de KRV Stage Forge. Choisis un dossier vide, ' +
  'par exemple D:\\Mes documents partagés\\Jeux vidéo de la famille\\Sauvegardes\\KRV Stage Forge.';
const firstInstall = { app: 'KRV Stage Forge', auto: false, dir: defaultDir, update: false, version: '1.5.1' };
const updateInfo = { ...firstInstall, update: true };
const autoInfo = { ...firstInstall, update: true, auto: true };
const markup = '<img src=x onerror="window.pwned=1">';

let browser;
before(async () => {
  // Playwright hands Chromium a fresh --user-data-dir of its own for every launch.
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => { await browser?.close(); });

// Test fake of the native side, installed before the page's own script runs. `info` or `browse`
// set to null makes that page function refuse (its promise rejects).
function installFakeNative(cfg) {
  window.fakeNativeInstalls = (window.fakeNativeInstalls ?? 0) + 1;
  const calls = [];
  window.fakeNativeCalls = calls;
  const fake = (name, answer, refused = false) => (...args) => {
    calls.push({ name, args, krvStepDefined: typeof window.krvStep === 'function' });
    if (!refused) return Promise.resolve(answer);
    return Promise.reject(new Error(typeof refused === 'string' ? refused : 'refusé par le faux natif'));
  };
  window.krvInfo = fake('krvInfo', cfg.info, cfg.info === null);
  window.krvBrowse = fake('krvBrowse', cfg.browse, cfg.browse === null);
  window.krvInstall = fake('krvInstall', null, cfg.installRefusal);
  window.krvLaunch = fake('krvLaunch', null);
  window.krvQuit = fake('krvQuit', null);
  if (cfg.random) {
    // A scripted Math.random: the test knows every number the page draws.
    const seq = cfg.random.slice();
    window.fakeRandomDraws = 0;
    Math.random = () => { window.fakeRandomDraws++; return seq.length ? seq.shift() : 0.5; };
  }
}

// Each new browser context starts a renderer process, about 2 s of CPU: every test without a fake
// clock (which stays with its context for good) loads the page afresh in one shared tab instead.
// What a test sets on that tab (its fake native side, listeners, window size, emulated settings,
// pointer) is put back before the next load.
let shared = null;
let undoLast = async () => {};

// Opens the page with the fake native side; returns the page and what it did. `media` holds the
// person's settings the browser emulates (reducedMotion, forcedColors).
async function openPage(t, { info = firstInstall, browse = 'E:\\Choisi\\KRV Stage Forge', clock = false,
  random = null, installRefusal = null, viewport = { width: 760, height: 620 }, media = {} } = {}) {
  let page;
  if (clock) {
    const context = await browser.newContext({ viewport, ...media });
    t.after(() => context.close());
    page = await context.newPage();
  } else {
    await undoLast();
    if (!shared || shared.isClosed()) shared = await (await browser.newContext()).newPage();
    page = shared;
    await page.setViewportSize(viewport);
    await page.emulateMedia({ reducedMotion: media.reducedMotion ?? null, forcedColors: media.forcedColors ?? null });
  }
  const seen = { errors: [], requests: [] };
  const onError = (e) => seen.errors.push(e.message);
  const onRequest = (r) => seen.requests.push(r.url());
  page.on('pageerror', onError);
  page.on('request', onRequest);
  const fake = await page.addInitScript(installFakeNative, { info, browse, random, installRefusal });
  if (clock) {
    // Time stands still until the test moves it.
    await page.clock.install({ time: 1_000_000 });
    await page.clock.pauseAt(1_001_000);
  } else {
    let undone = false;
    undoLast = async () => {
      if (undone || page.isClosed()) return;
      undone = true;
      page.off('pageerror', onError);
      page.off('request', onRequest);
      await fake.dispose();
      // A press the test left down would carry over; the pointer goes back to the corner.
      await page.mouse.up();
      await page.mouse.move(0, 0);
    };
    t.after(() => undoLast());
  }
  await page.goto(pageUrl);
  await settle(page);
  // The load is this test's alone: one fake native side, the window size and settings it asked for.
  assert.deepEqual(await page.evaluate(() => ({
    fakes: window.fakeNativeInstalls, width: innerWidth, height: innerHeight,
    reducedMotion: matchMedia('(prefers-reduced-motion: reduce)').matches,
    forcedColors: matchMedia('(forced-colors: active)').matches,
  })), { fakes: 1, ...viewport, reducedMotion: media.reducedMotion === 'reduce', forcedColors: media.forcedColors === 'active' });
  return { page, seen };
}

// Lets answered promises run their handlers.
const settle = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

const calls = (page) => page.evaluate(() => window.fakeNativeCalls.map(({ name, args }) => ({ name, args })));
const callsOf = async (page, name) => (await calls(page)).filter((c) => c.name === name).map((c) => c.args);

// The six members exactly as the native side writes them.
const step = (s) => ({ phase: '', percent: 0, detail: '', done: false, error: '', dir: '', ...s });

// Delivered the way the native side does it: one evaluated text.
async function send(page, s) {
  await page.evaluate('window.krvStep(' + JSON.stringify(step(s)) + ')');
  await settle(page);
}

async function click(page, id) {
  await page.click('#' + id);
  await settle(page);
}

// Plays a list of actions: a string clicks the button of that id, an object is a step.
async function play(page, acts) {
  for (const a of acts) {
    if (typeof a === 'string') await click(page, a);
    else await send(page, a);
  }
}

// What a person sees: the visible screen, the footer buttons, and the working screen's parts.
function readUi(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (id) => !$(id).hidden && $(id).getClientRects().length > 0;
    const label = (id) => (shown(id) ? $(id).textContent : null);
    return {
      screen: ['welcome', 'working', 'done'].filter(shown).join(','),
      heading: document.querySelector('.screen:not([hidden]) h1').textContent,
      cancel: label('cancel'),
      go: shown('go') ? { text: $('go').textContent, enabled: !$('go').disabled } : { enabled: !$('go').disabled },
      launch: label('launch'),
      close: label('close'),
      phase: $('phase').textContent,
      fill: $('fill').style.width,
      log: [...$('log').children].map((e) => e.textContent),
      err: label('err'),
      donepath: $('donepath').textContent,
      field: $('dir').value,
      ver: $('ver').textContent,
      hiddenTakingSpace: [...document.querySelectorAll('[hidden]')]
        .filter((e) => e.getClientRects().length > 0).map((e) => e.id),
    };
  });
}

// Compares the members the case names; every state also checks that hidden parts take no space.
function assertUi(ui, expected) {
  const picked = Object.fromEntries(Object.keys(expected).map((k) => [k, ui[k]]));
  assert.deepEqual(picked, expected);
  assert.deepEqual(ui.hiddenTakingSpace, []);
}

// Ends the fade-ins and the bar's transition; the bubbles rise on.
const endEntrances = (page) => page.evaluate(() => document.getAnimations()
  .filter((a) => a.effect.getComputedTiming().iterations !== Infinity).forEach((a) => a.finish()));

// Each screen of the page, in the states a person meets, reached as the native side leads there.
const screens = [
  { name: 'welcome', act: [] },
  { name: 'welcome-update', info: updateInfo, act: [] },
  { name: 'working', act: ['go', { phase: 'Téléchargement…', percent: 5, detail: 'Serveur : https://stageforge.krv.fr' },
    { percent: 22.5, detail: '18,4 Mo sur 61,0 Mo' }, { phase: 'Extraction…', percent: 41, detail: '1 204 fichiers' },
    { phase: 'Node.js…', percent: 60, detail: 'Node.js trouvé : v22.20.0' }] },
  { name: 'interrupted', act: ['go', { phase: 'Téléchargement…', percent: 18, detail: '11,2 Mo sur 61,0 Mo' },
    { error: 'Téléchargement impossible : Get "https://stageforge.krv.fr/api/telecharger/logiciel": dial tcp: i/o timeout' }] },
  { name: 'working, long detail list', act: ['go', { phase: 'Installation des composants (server)…', percent: 72 },
    ...Array.from({ length: 24 }, (_, i) => ({ detail: `npm : paquet ${i + 1} sur 24 installé` }))] },
  { name: 'finished', act: ['go', { phase: 'Terminé', percent: 100, done: true, dir: defaultDir }] },
  { name: 'refused folder', act: ['go', { error: refusedFolder }] },
];

const welcomeButtons = { cancel: 'Annuler', go: { text: 'Installer', enabled: true }, launch: null, close: null };
const workingButtons = { cancel: null, go: { enabled: false }, launch: null, close: null };
const interruptedButtons = { cancel: 'Fermer', go: { text: 'Réessayer', enabled: true }, launch: null, close: null };
const finishedButtons = { cancel: null, go: { enabled: false }, launch: 'Lancer KRV Stage Forge', close: 'Fermer' };

describe('states and their buttons', () => {
  const fail = { error: 'Téléchargement impossible : exit status 1' };
  const cases = [
    { name: 'welcome at load', act: [],
      expect: { screen: 'welcome', heading: 'Installer KRV Stage Forge', ...welcomeButtons,
        field: defaultDir, ver: 'v1.5.1', err: null } },
    { name: 'welcome at load, update wording', info: updateInfo, act: [],
      expect: { screen: 'welcome', heading: 'Mettre à jour KRV Stage Forge', ...welcomeButtons,
        go: { text: 'Mettre à jour', enabled: true } } },
    { name: 'working after go', act: ['go'],
      expect: { screen: 'working', heading: 'Installation en cours', ...workingButtons,
        phase: 'Préparation…', fill: '', log: [], err: null } },
    { name: 'interrupted by an error step', act: ['go', { phase: 'Téléchargement…', percent: 12 }, fail],
      expect: { screen: 'working', ...interruptedButtons, phase: 'Installation interrompue', err: fail.error } },
    { name: 'finished on the final step', act: ['go', { phase: 'Terminé', percent: 100, done: true, dir: defaultDir }],
      expect: { screen: 'done', heading: "C'est installé !", ...finishedButtons,
        donepath: 'Installé dans ' + defaultDir } },
    { name: 'Réessayer: working again, error hidden, list emptied, bar and phase kept',
      act: ['go', { phase: 'Extraction…', percent: 40, detail: 'fichier 1' }, fail, 'go'],
      expect: { screen: 'working', ...workingButtons, phase: 'Installation interrompue', fill: '40%', log: [], err: null } },
    { name: 'Réessayer, then the new run replaces the phase line', act: ['go', fail, 'go', { phase: 'Arrêt de KRV Stage Forge…', percent: 2 }],
      expect: { screen: 'working', ...workingButtons, phase: 'Arrêt de KRV Stage Forge…', fill: '2%' } },
    { name: 'Réessayer, then finished', act: ['go', fail, 'go', { done: true, percent: 100 }],
      expect: { screen: 'done', ...finishedButtons } },
    { name: 'a refused folder, before any step: its sentence, Fermer and Réessayer', act: ['go', { error: refusedFolder }],
      expect: { screen: 'working', ...interruptedButtons, phase: 'Installation interrompue', fill: '', log: [], err: refusedFolder } },
    { name: 'update: Réessayer after a failure', info: updateInfo, act: ['go', fail],
      expect: { screen: 'working', ...interruptedButtons } },
    { name: 'update: hidden again after the retry', info: updateInfo, act: ['go', fail, 'go'],
      expect: { screen: 'working', ...workingButtons } },
    { name: 'update: Réessayer again after a second failure', info: updateInfo, act: ['go', fail, 'go', fail],
      expect: { screen: 'working', ...interruptedButtons } },
  ];
  for (const c of cases) {
    it(c.name, async (t) => {
      const { page, seen } = await openPage(t, { info: c.info ?? firstInstall });
      await play(page, c.act);
      assertUi(await readUi(page), c.expect);
      assert.deepEqual(seen.errors, []);
    });
  }

  it('a refused krvInstall is shown as an interrupted run, with Réessayer', async (t) => {
    const refusal = 'Une installation est déjà en cours.';
    const { page, seen } = await openPage(t, { installRefusal: refusal });
    await click(page, 'go');
    await settle(page);
    assertUi(await readUi(page), { screen: 'working', ...interruptedButtons, phase: 'Installation interrompue', err: refusal });
    await click(page, 'go');
    assert.deepEqual(await callsOf(page, 'krvInstall'), [[defaultDir], [defaultDir]]);
    assert.deepEqual(seen.errors, []);
  });

  it('each go and Réessayer calls krvInstall once with the folder', async (t) => {
    const { page } = await openPage(t);
    await click(page, 'go');
    await send(page, { error: 'Node.js introuvable : exit status 1' });
    await click(page, 'go');
    assert.deepEqual(await callsOf(page, 'krvInstall'), [[defaultDir], [defaultDir]]);
  });
});

describe('krvStep rules', () => {
  const cases = [
    { name: 'error first: its phase, percent and detail are not applied',
      steps: [{ phase: 'Téléchargement…', percent: 30, detail: '12,0 Mo sur 80,0 Mo' },
        { phase: 'Extraction…', percent: 80, detail: 'ne doit pas paraître', error: 'Extraction impossible : zip: not a valid zip file' }],
      expect: { phase: 'Installation interrompue', fill: '30%', log: ['· 12,0 Mo sur 80,0 Mo'],
        err: 'Extraction impossible : zip: not a valid zip file' } },
    { name: 'percent 0 leaves the bar', steps: [{ percent: 20 }, { phase: 'Node.js…', percent: 0 }],
      expect: { phase: 'Node.js…', fill: '20%' } },
    { name: 'a negative percent leaves the bar', steps: [{ percent: 20 }, { percent: -3 }], expect: { fill: '20%' } },
    { name: 'a fractional percent is taken as it comes', steps: [{ percent: 17.5 }, { percent: 42.5 }], expect: { fill: '42.5%' } },
    { name: 'an empty phase keeps the headline', steps: [{ phase: 'Extraction…' }, { percent: 40, detail: 'a' }],
      expect: { phase: 'Extraction…' } },
    { name: 'an empty detail appends nothing', steps: [{ detail: 'un' }, { percent: 50 }, { detail: 'deux' }],
      expect: { log: ['· un', '· deux'] } },
    { name: 'markup in a detail is shown literally', steps: [{ detail: markup }], expect: { log: ['· ' + markup] } },
    { name: 'markup in a phase is shown literally', steps: [{ phase: markup }], expect: { phase: markup } },
    { name: 'markup in an error is shown literally', steps: [{ error: markup }], expect: { err: markup } },
    { name: 'markup in the final folder is shown literally', steps: [{ done: true, dir: 'C:\\' + markup }],
      expect: { donepath: 'Installé dans C:\\' + markup } },
    { name: 'quotes, backslashes and line breaks arrive intact',
      steps: [{ detail: 'npm ERR! "C:\\Program Files\\nodejs"\n' + "l'erreur" }],
      expect: { log: ['· npm ERR! "C:\\Program Files\\nodejs"\n' + "l'erreur"] } },
  ];
  for (const c of cases) {
    it(c.name, async (t) => {
      const { page, seen } = await openPage(t);
      await click(page, 'go');
      for (const s of c.steps) await send(page, s);
      assertUi(await readUi(page), c.expect);
      // Text from the native side never becomes an element.
      assert.equal(await page.locator('img').count(), 0);
      assert.equal(await page.locator('#phase *, #log div *, #err *, #donepath *').count(), 0);
      await page.waitForTimeout(100);
      assert.equal(await page.evaluate(() => window.pwned), undefined);
      assert.deepEqual(seen.errors, []);
    });
  }

  it('the fill is drawn at the width it was given', async (t) => {
    const { page } = await openPage(t);
    await click(page, 'go');
    await send(page, { percent: 42.5 });
    const ratio = await page.evaluate(() => {
      const fill = document.getElementById('fill');
      fill.getAnimations().forEach((a) => a.finish());
      return fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width;
    });
    assert.ok(Math.abs(ratio - 0.425) < 0.002, `fill ratio ${ratio}`);
  });

  it('the detail list keeps its last line in view', async (t) => {
    const { page } = await openPage(t);
    await click(page, 'go');
    for (let i = 1; i <= 40; i++) await send(page, { detail: `npm : paquet ${i} installé` });
    const log = await page.evaluate(() => {
      const l = document.getElementById('log');
      return { top: l.scrollTop, view: l.clientHeight, full: l.scrollHeight };
    });
    assert.ok(log.view <= 148 && log.full > log.view, JSON.stringify(log));
    assert.ok(log.top + log.view >= log.full - 1, JSON.stringify(log));
  });

  it('krvStep exists before krvInfo is called', async (t) => {
    const { page } = await openPage(t);
    const info = await page.evaluate(() => window.fakeNativeCalls.filter((c) => c.name === 'krvInfo'));
    assert.deepEqual(info, [{ name: 'krvInfo', args: [], krvStepDefined: true }]);
  });
});

describe('the final step and its folder', () => {
  const cases = [
    { name: 'without dir: the folder the page held', final: {}, expected: defaultDir },
    { name: 'with dir: the step\'s folder', final: { dir: 'D:\\Jeux\\KRV Stage Forge' }, expected: 'D:\\Jeux\\KRV Stage Forge' },
    { name: 'without dir after a typed folder', typed: '  F:\\Stream\\KRV Stage Forge ', final: {},
      expected: 'F:\\Stream\\KRV Stage Forge' },
  ];
  for (const c of cases) {
    it(c.name, async (t) => {
      const { page } = await openPage(t);
      if (c.typed) await page.fill('#dir', c.typed);
      await click(page, 'go');
      await send(page, { phase: 'Terminé', percent: 100, done: true, ...c.final });
      assertUi(await readUi(page), { screen: 'done', donepath: 'Installé dans ' + c.expected });
      await click(page, 'launch');
      assert.deepEqual(await callsOf(page, 'krvLaunch'), [[c.expected]]);
    });
  }
});

describe('the folder given to krvInstall', () => {
  const cases = [
    { name: 'the folder from krvInfo', field: null, expected: defaultDir },
    { name: 'an empty field keeps the last known folder', field: '', expected: defaultDir },
    { name: 'a blank field keeps the last known folder', field: ' \t  ', expected: defaultDir },
    { name: 'Unicode blanks count as blank', field: '\u00a0\u3000\u2003\u0085\u202f', expected: defaultDir },
    { name: 'surrounding blanks are removed', field: '  D:\\Jeux\\KRV Stage Forge\u00a0 ', expected: 'D:\\Jeux\\KRV Stage Forge' },
    { name: 'a byte-order mark is not a blank', field: '\ufeffD:\\X', expected: '\ufeffD:\\X' },
    { name: 'a blank field after the picker keeps the picked folder', browse: true, field: '  ',
      expected: 'E:\\Choisi\\KRV Stage Forge' },
    { name: 'krvInfo refused and a blank field: empty, for the native side to resolve', info: null, field: '', expected: '' },
  ];
  for (const c of cases) {
    it(c.name, async (t) => {
      const { page } = await openPage(t, { info: c.info === null ? null : firstInstall });
      if (c.browse) await click(page, 'browse');
      if (c.field !== null) await page.fill('#dir', c.field);
      await click(page, 'go');
      assert.deepEqual(await callsOf(page, 'krvInstall'), [[c.expected]]);
    });
  }
});

describe('buttons', () => {
  it('Parcourir… sends the field as typed and shows the answer', async (t) => {
    const { page } = await openPage(t);
    await page.fill('#dir', '  F:\\Mes jeux ');
    await click(page, 'browse');
    assert.deepEqual(await callsOf(page, 'krvBrowse'), [['  F:\\Mes jeux ']]);
    assertUi(await readUi(page), { field: 'E:\\Choisi\\KRV Stage Forge' });
  });

  it('a refused krvBrowse leaves the field and the folder', async (t) => {
    const { page } = await openPage(t, { browse: null });
    await click(page, 'browse');
    assertUi(await readUi(page), { field: defaultDir });
    await page.fill('#dir', '');
    await click(page, 'go');
    assert.deepEqual(await callsOf(page, 'krvInstall'), [[defaultDir]]);
  });

  const exits = [
    { name: 'Annuler quits', before: [], button: 'cancel', call: ['krvQuit', []] },
    { name: 'Fermer after an error quits', before: ['go', { error: 'x' }], button: 'cancel', call: ['krvQuit', []] },
    { name: 'Fermer when finished quits', before: ['go', { done: true }], button: 'close', call: ['krvQuit', []] },
    { name: 'Lancer starts the product', before: ['go', { done: true }], button: 'launch', call: ['krvLaunch', [defaultDir]] },
  ];
  for (const c of exits) {
    it(c.name, async (t) => {
      const { page } = await openPage(t);
      await play(page, c.before);
      await click(page, c.button);
      const [name, args] = c.call;
      assert.deepEqual(await callsOf(page, name), [args]);
      assert.deepEqual(await callsOf(page, 'krvLaunch'), name === 'krvLaunch' ? [args] : []);
      assert.deepEqual(await callsOf(page, 'krvQuit'), name === 'krvQuit' ? [args] : []);
    });
  }

  it('krvInfo refused: empty field, "v—", first-install wording', async (t) => {
    const { page } = await openPage(t, { info: null });
    assertUi(await readUi(page), { screen: 'welcome', heading: 'Installer KRV Stage Forge', field: '', ver: 'v—',
      ...welcomeButtons });
  });
});

describe('unattended mode', () => {
  it('goes from krvInfo to krvLaunch 900 ms after the final step with no click', async (t) => {
    const { page } = await openPage(t, { info: autoInfo, clock: true });
    assert.deepEqual(await calls(page), [{ name: 'krvInfo', args: [] }, { name: 'krvInstall', args: [defaultDir] }]);
    assertUi(await readUi(page), { screen: 'working', ...workingButtons });
    await send(page, { phase: 'Téléchargement…', percent: 20, detail: '5,0 Mo' });
    await send(page, { phase: 'Terminé', percent: 100, done: true, dir: defaultDir });
    assertUi(await readUi(page), { screen: 'done', ...finishedButtons });
    await page.clock.runFor(899);
    assert.deepEqual(await callsOf(page, 'krvLaunch'), []);
    await page.clock.runFor(1);
    assert.deepEqual(await callsOf(page, 'krvLaunch'), [[defaultDir]]);
    await page.clock.runFor(10_000);
    assert.deepEqual((await calls(page)).map((c) => c.name), ['krvInfo', 'krvInstall', 'krvLaunch']);
  });

  it('a failure waits for the user, and the retried run still relaunches by itself', async (t) => {
    const { page } = await openPage(t, { info: autoInfo, clock: true });
    await send(page, { error: 'Téléchargement impossible : HTTP 503' });
    await page.clock.runFor(60_000);
    assertUi(await readUi(page), { screen: 'working', ...interruptedButtons });
    assert.deepEqual((await calls(page)).map((c) => c.name), ['krvInfo', 'krvInstall']);
    await click(page, 'go');
    await send(page, { done: true, percent: 100, dir: 'D:\\KRV Stage Forge' });
    await page.clock.runFor(900);
    assert.deepEqual(await callsOf(page, 'krvLaunch'), [['D:\\KRV Stage Forge']]);
  });

  it('without auto, the finished screen waits for a click', async (t) => {
    const { page } = await openPage(t, { clock: true });
    await click(page, 'go');
    await send(page, { done: true, percent: 100 });
    await page.clock.runFor(60_000);
    assert.deepEqual(await callsOf(page, 'krvLaunch'), []);
  });
});

describe('background bubbles', () => {
  const readBubbles = (page) => page.evaluate(() => [...document.getElementById('backdrop').children].map((b) => ({
    cls: b.className, width: parseFloat(b.style.width), height: parseFloat(b.style.height),
    left: parseFloat(b.style.left), duration: parseFloat(b.style.animationDuration),
    delay: parseFloat(b.style.animationDelay),
  })));

  it('14 bubbles from four draws each: size, left edge, length, start offset', async (t) => {
    const random = Array.from({ length: 56 }, (_, k) => ((k * 0.6180339887) % 1));
    const { page } = await openPage(t, { random });
    const bubbles = await readBubbles(page);
    assert.equal(bubbles.length, 14);
    assert.equal(await page.evaluate(() => window.fakeRandomDraws), 56);
    bubbles.forEach((b, i) => {
      const [size, left, length, offset] = random.slice(4 * i, 4 * i + 4);
      // Style values read back with six significant digits.
      const near = (a, e) => Math.abs(a - e) < 1e-4;
      assert.equal(b.cls, 'bubble');
      assert.ok(near(b.width, 8 + 26 * size) && b.height === b.width, `bubble ${i} size ${b.width}`);
      assert.ok(near(b.left, 100 * left), `bubble ${i} left ${b.left}`);
      assert.ok(near(b.duration, 14 + 16 * length), `bubble ${i} duration ${b.duration}`);
      assert.ok(near(b.delay, -20 * offset), `bubble ${i} delay ${b.delay}`);
    });
  });

  it('are drawn anew at every load, within their ranges', async (t) => {
    const loads = [];
    for (let n = 0; n < 2; n++) loads.push(await readBubbles((await openPage(t)).page));
    for (const bubbles of loads) {
      assert.equal(bubbles.length, 14);
      for (const b of bubbles) {
        assert.ok(b.width >= 8 && b.width < 34 && b.height === b.width, JSON.stringify(b));
        assert.ok(b.left >= 0 && b.left < 100, JSON.stringify(b));
        assert.ok(b.duration >= 14 && b.duration < 30, JSON.stringify(b));
        assert.ok(b.delay > -20 && b.delay <= 0, JSON.stringify(b));
      }
    }
    assert.notDeepEqual(loads[0], loads[1]);
  });

  it('never catch the pointer', async (t) => {
    const { page } = await openPage(t);
    const caught = await page.evaluate(() => [...document.querySelectorAll('.bubble')].filter((b) => {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && hit.closest('#backdrop') !== null;
    }).length);
    assert.equal(caught, 0);
  });
});

describe('click ripple', () => {
  it('a press on Parcourir… leaves a ripple centred on the pointer, gone after 620 ms', async (t) => {
    const { page } = await openPage(t, { clock: true });
    // The button's own movement (hover lift, press) eases on the real clock, which the fake one does
    // not hold: without it, the button's shape at the press no longer depends on the machine's speed.
    await page.addStyleTag({ content: '#browse { transition: none !important; }' });
    const box = await page.locator('#browse').boundingBox();
    const pointer = { x: box.x + 14, y: box.y + 9 };
    await page.mouse.move(pointer.x, pointer.y);
    await page.mouse.down();
    const ripple = await page.evaluate(() => {
      const button = document.getElementById('browse');
      const r = button.querySelectorAll('.ripple');
      return {
        count: document.querySelectorAll('.ripple').length, inside: r.length,
        clipped: getComputedStyle(button).overflow,
        size: parseFloat(r[0].style.width), height: parseFloat(r[0].style.height),
        // The ripple's centre on the screen, through the lifted and shrunk button.
        ...(() => {
          const b = button.getBoundingClientRect();
          const k = b.width / button.offsetWidth;
          return {
            cx: b.left + (button.clientLeft + parseFloat(r[0].style.left) + parseFloat(r[0].style.width) / 2) * k,
            cy: b.top + (button.clientTop + parseFloat(r[0].style.top) + parseFloat(r[0].style.height) / 2) * k,
          };
        })(),
        expectedSize: 1.8 * Math.max(button.offsetWidth, button.offsetHeight),
      };
    });
    await page.mouse.up();
    assert.equal(ripple.count, 1);
    assert.equal(ripple.inside, 1);
    assert.equal(ripple.clipped, 'hidden');
    assert.ok(Math.abs(ripple.size - ripple.expectedSize) < 0.01 && ripple.height === ripple.size, JSON.stringify(ripple));
    assert.ok(Math.abs(ripple.cx - pointer.x) <= 1.5 && Math.abs(ripple.cy - pointer.y) <= 1.5, JSON.stringify({ ripple, pointer }));
    await page.clock.runFor(619);
    assert.equal(await page.locator('.ripple').count(), 1);
    await page.clock.runFor(1);
    assert.equal(await page.locator('.ripple').count(), 0);
  });

  const elsewhere = [
    { name: 'the background', point: (vw, vh) => ({ x: vw / 2, y: vh - 110 }) },
    { name: 'the lead paragraph', selector: '#welcome .lead' },
    { name: 'the folder field', selector: '#dir' },
    { name: 'the card', selector: '#welcome .points' },
    { name: 'the header', selector: '.brand' },
  ];
  for (const c of elsewhere) {
    it(`a press on ${c.name} leaves none`, async (t) => {
      const { page } = await openPage(t);
      let point;
      if (c.selector) {
        const box = await page.locator(c.selector).boundingBox();
        point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      } else {
        point = c.point(760, 620);
      }
      assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).closest('button'), point), null);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await page.mouse.up();
      assert.equal(await page.locator('.ripple').count(), 0);
    });
  }
});

describe('the page as loaded', () => {
  it('is a French UTF-8 document that fetches nothing', async (t) => {
    const { page, seen } = await openPage(t);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.characterSet, document.title]),
      ['fr', 'UTF-8', 'Installation de KRV Stage Forge']);
    assert.deepEqual(seen.requests.filter((u) => u !== pageUrl), []);
    assert.equal(await page.locator('#dir').getAttribute('spellcheck'), 'false');
    assert.deepEqual(seen.errors, []);
  });

  it('hidden parts take no space whatever their own display style', async (t) => {
    const { page } = await openPage(t);
    await page.addStyleTag({ content: '#working, #done, #err, #launch, #close { display: flex; }' });
    const hidden = await page.evaluate(() => [...document.querySelectorAll('[hidden]')]
      .map((e) => ({ id: e.id, boxes: e.getClientRects().length })));
    assert.deepEqual(hidden.map((h) => h.id).sort(), ['close', 'done', 'err', 'launch', 'working']);
    assert.deepEqual(hidden.filter((h) => h.boxes > 0), []);
  });

  // The window is 760 × 620; in each state the page itself never scrolls, the footer stays in view
  // and the middle area scrolls to the end of its screen when it is too small for it.
  for (const viewport of [{ width: 760, height: 620 }, { width: 760, height: 420 }]) {
    for (const s of screens) {
      it(`${s.name} at ${viewport.width}×${viewport.height}`, async (t) => {
        const { page } = await openPage(t, { info: s.info ?? firstInstall, viewport });
        await play(page, s.act);
        await endEntrances(page);
        const fit = await page.evaluate(() => {
          const doc = document.scrollingElement;
          const middle = document.querySelector('main');
          middle.scrollTop = middle.scrollHeight;
          const screenBottom = document.querySelector('.screen:not([hidden])').getBoundingClientRect().bottom;
          const visible = [...document.querySelectorAll('footer button')].filter((b) => !b.hidden);
          return {
            pageScrolls: doc.scrollHeight > innerHeight || doc.scrollTop !== 0,
            screenOutOfReach: screenBottom > middle.getBoundingClientRect().bottom + 1,
            footerOut: visible.filter((b) => {
              const r = b.getBoundingClientRect();
              return r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth;
            }).map((b) => b.id),
          };
        });
        assert.deepEqual(fit, { pageScrolls: false, screenOutOfReach: false, footerOut: [] });
        await page.evaluate(() => { document.querySelector('main').scrollTop = 0; });
        if (shots) {
          mkdirSync(shots, { recursive: true });
          await page.screenshot({ path: path.join(shots, `${s.name}-${viewport.width}x${viewport.height}.png`) });
        }
      });
    }
  }
});

// Text whose contrast with the pixels drawn behind it falls short of the minimum (4.5, or 3 for
// large text). axe leaves text over a gradient undecided, and the whole page is on gradients: so
// the page is drawn once with its text made transparent, and each line of text is compared with
// the least contrasting pixel of its own box there.
async function lowContrastText(page) {
  const lines = await page.evaluate(() => {
    const found = [];
    const clipped = (e, r) => {
      for (let a = e; a; a = a.parentElement) {
        if (getComputedStyle(a).overflow === 'visible') continue;
        const c = a.getBoundingClientRect();
        r = { left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
          right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom) };
      }
      return r;
    };
    const add = (e, text, rects) => {
      if (e.closest('[aria-hidden="true"], :disabled')) return;
      const s = getComputedStyle(e);
      const large = parseFloat(s.fontSize) >= 24 || (parseFloat(s.fontSize) >= 18.66 && Number(s.fontWeight) >= 700);
      for (const r of rects) {
        const box = clipped(e, r);
        if (box.right - box.left >= 1 && box.bottom - box.top >= 1) {
          found.push({ text: text.slice(0, 40), colour: s.color, minimum: large ? 3 : 4.5, box });
        }
      }
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.data.trim() || !n.parentElement.getClientRects().length) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      add(n.parentElement, n.data.trim(), [...range.getClientRects()]);
    }
    const field = document.getElementById('dir');
    if (field.getClientRects().length) add(field, field.value, [field.getBoundingClientRect()]);
    return found;
  });
  await page.addStyleTag({ content: '* { color: transparent !important; caret-color: transparent !important; }' });
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async ({ png, lines }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const luminance = ([r, gr, b]) => [r, gr, b].map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    const short = [];
    for (const l of lines) {
      const [r, gr, b, a = 1] = l.colour.match(/[\d.]+/g).map(Number);
      const x = Math.floor(l.box.left), y = Math.floor(l.box.top);
      const w = Math.ceil(l.box.right) - x, h = Math.ceil(l.box.bottom) - y;
      const px = g.getImageData(x, y, w, h).data;
      let worst = Infinity;
      for (let i = 0; i < px.length; i += 4) {
        const back = [px[i], px[i + 1], px[i + 2]];
        const fore = luminance([r, gr, b].map((v, k) => a * v + (1 - a) * back[k]));
        const under = luminance(back);
        worst = Math.min(worst, (Math.max(fore, under) + 0.05) / (Math.min(fore, under) + 0.05));
      }
      if (worst < l.minimum) short.push({ text: l.text, contrast: Math.round(worst * 100) / 100, minimum: l.minimum });
    }
    return short;
  }, { png, lines });
}

describe('accessibility audit (axe-core, WCAG 2.2 A and AA)', () => {
  for (const s of screens) {
    it(`${s.name}: no violation, and every text stands out from its background`, async (t) => {
      // Still bubbles: they pass behind the text for a moment, not as its background.
      const { page } = await openPage(t, { info: s.info ?? firstInstall, media: { reducedMotion: 'reduce' } });
      await play(page, s.act);
      await page.evaluate(axeSource);
      const violations = await page.evaluate(async () => {
        const tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
        const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags } });
        return result.violations.map((v) => ({ rule: v.id, where: v.nodes.map((n) => n.target.join(' ')) }));
      });
      assert.deepEqual(violations, []);
      assert.deepEqual(await lowContrastText(page), []);
    });
  }
});

// Animations and transitions under way, named by what they move.
const runningAnimations = (page) => page.evaluate(() => document.getAnimations()
  .filter((a) => a.playState === 'running')
  .map((a) => `${a.animationName ?? a.transitionProperty} on ${a.effect.target.id || a.effect.target.className}`));

describe('reduced motion', () => {
  // Every screen, with what could move at each stop: a press (its ripple, the button's spring), new
  // detail lines, the bar, the screens' entrances, the bubbles and the breathing dot all along.
  async function walk(page) {
    const moving = {};
    moving.welcome = await runningAnimations(page);
    const box = await page.locator('#browse').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    moving.press = await runningAnimations(page);
    await page.mouse.up();
    await click(page, 'go');
    await send(page, { phase: 'Téléchargement du logiciel…', percent: 42.5, detail: '18,4 Mo sur 61,0 Mo' });
    moving.working = await runningAnimations(page);
    const bar = await page.evaluate(() => {
      const fill = document.getElementById('fill');
      return fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width;
    });
    await send(page, { error: 'Téléchargement impossible : HTTP 503' });
    moving.interrupted = await runningAnimations(page);
    await click(page, 'go');
    await send(page, { phase: 'Terminé', percent: 100, done: true });
    moving.finished = await runningAnimations(page);
    return { moving, bar };
  }

  it('asked for: nothing moves on any screen, and the bar stands at its value at once', async (t) => {
    const { page, seen } = await openPage(t, { media: { reducedMotion: 'reduce' } });
    const { moving, bar } = await walk(page);
    assert.deepEqual(moving, { welcome: [], press: [], working: [], interrupted: [], finished: [] });
    assert.ok(Math.abs(bar - 0.425) < 0.002, `fill ratio ${bar}`);
    assert.deepEqual(seen.errors, []);
  });

  // The same walk sees the motion when nobody asked for less, so an empty count above means still.
  it('not asked for: the same walk sees the decoration and the bar easing', async (t) => {
    const { page } = await openPage(t, { media: { reducedMotion: 'no-preference' } });
    const { moving, bar } = await walk(page);
    for (const [stop, running] of Object.entries(moving)) assert.ok(running.length > 0, stop);
    assert.ok(moving.working.includes('width on fill'), JSON.stringify(moving.working));
    assert.ok(bar < 0.425, `fill ratio ${bar}`);
  });
});

describe('keyboard and forced colours', () => {
  const focused = (page) => page.evaluate(() => (document.activeElement === document.body ? '' : document.activeElement.id));

  // Presses Tab round the page and returns its stops in document order, each with its outline.
  async function tabCycle(page) {
    const stops = [];
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      const stop = await page.evaluate(() => {
        const e = document.activeElement;
        if (e === document.body) return null;
        const s = getComputedStyle(e);
        return { id: e.id, style: s.outlineStyle, width: parseFloat(s.outlineWidth), color: s.outlineColor,
          canvas: getComputedStyle(document.body).backgroundColor,
          order: [...document.querySelectorAll('[id]')].indexOf(e) };
      });
      if (stop === null) continue;
      if (stops.some((s) => s.id === stop.id)) break;
      stops.push(stop);
    }
    return stops.sort((a, b) => a.order - b.order);
  }

  // A ring the person can see: drawn, at least a pixel wide, in a colour other than the background.
  const unseenRing = (s) => s.style === 'none' || !(s.width >= 1) || s.color === s.canvas ||
    s.color === 'transparent' || /, 0\)$/.test(s.color);

  const tabStops = [
    { screen: 'welcome', cycle: ['dir', 'browse', 'cancel', 'go'], main: 'go' },
    { screen: 'welcome-update', cycle: ['dir', 'browse', 'cancel', 'go'], main: 'go' },
    { screen: 'working', cycle: ['log'], main: 'log' },
    { screen: 'interrupted', cycle: ['log', 'cancel', 'go'], main: 'go' },
    { screen: 'finished', cycle: ['launch', 'close'], main: 'launch' },
    { screen: 'refused folder', cycle: ['log', 'cancel', 'go'], main: 'go' },
  ];
  for (const c of tabStops) {
    it(`${c.screen}: Tab reaches ${c.cycle.join(', ')}, each outlined in forced colours`, async (t) => {
      const s = screens.find((e) => e.name === c.screen);
      const { page } = await openPage(t, { info: s.info ?? firstInstall, media: { forcedColors: 'active' } });
      await play(page, s.act);
      await endEntrances(page);
      const stops = await tabCycle(page);
      assert.deepEqual(stops.map((e) => e.id), c.cycle);
      assert.deepEqual(stops.filter(unseenRing), []);
      if (shots) {
        while (await focused(page) !== c.main) await page.keyboard.press('Tab');
        mkdirSync(shots, { recursive: true });
        await page.screenshot({ path: path.join(shots, `forced-colours-${c.screen}.png`) });
      }
    });
  }

  it('in forced colours the bar\'s fill keeps a colour of its own', async (t) => {
    const { page } = await openPage(t, { media: { forcedColors: 'active' } });
    await play(page, ['go', { percent: 42.5 }]);
    const colours = await page.evaluate(() => {
      const fill = document.getElementById('fill');
      return { fill: getComputedStyle(fill).backgroundColor, bar: getComputedStyle(fill.parentElement).backgroundColor,
        canvas: getComputedStyle(document.body).backgroundColor };
    });
    assert.ok(colours.fill !== colours.canvas && colours.fill !== colours.bar && !/, 0\)$/.test(colours.fill),
      JSON.stringify(colours));
  });

  it('choose a folder, install, read the error, retry, launch, close: keys only', async (t) => {
    const { page, seen } = await openPage(t);
    const tabTo = async (id) => {
      for (let i = 0; i < 8 && await focused(page) !== id; i++) await page.keyboard.press('Tab');
      assert.equal(await focused(page), id);
    };
    const press = async (key) => { await page.keyboard.press(key); await settle(page); };

    await tabTo('dir');
    await press('ControlOrMeta+A');
    await page.keyboard.type('D:\\Jeux\\KRV Stage Forge');
    await tabTo('browse');
    await press('Enter');
    assert.deepEqual(await callsOf(page, 'krvBrowse'), [['D:\\Jeux\\KRV Stage Forge']]);
    assertUi(await readUi(page), { field: 'E:\\Choisi\\KRV Stage Forge' });
    await tabTo('go');
    await press('Enter');
    assertUi(await readUi(page), { screen: 'working', ...workingButtons });

    await send(page, { phase: 'Téléchargement du logiciel…', percent: 12 });
    await send(page, { error: 'Téléchargement impossible : HTTP 503' });
    assert.equal(await focused(page), 'go');
    assertUi(await readUi(page), { ...interruptedButtons, err: 'Téléchargement impossible : HTTP 503' });
    await press(' ');
    assert.deepEqual(await callsOf(page, 'krvInstall'), [['E:\\Choisi\\KRV Stage Forge'], ['E:\\Choisi\\KRV Stage Forge']]);

    await send(page, { phase: 'Terminé', percent: 100, done: true });
    assert.equal(await focused(page), 'launch');
    await press('Enter');
    assert.deepEqual(await callsOf(page, 'krvLaunch'), [['E:\\Choisi\\KRV Stage Forge']]);
    await tabTo('close');
    await press('Enter');
    assert.deepEqual(await callsOf(page, 'krvQuit'), [[]]);
    assert.deepEqual(seen.errors, []);
  });

  it('a refused start puts the focus on Réessayer too', async (t) => {
    const { page } = await openPage(t, { installRefusal: 'Une installation est déjà en cours.' });
    await page.focus('#go');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await focused(page), 'go');
    assertUi(await readUi(page), { ...interruptedButtons, err: 'Une installation est déjà en cours.' });
  });
});

// What Chromium hands to a screen reader: the nodes it exposes, each with the text it holds.
async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const text = (n) => (n.role?.value === 'StaticText' ? n.name.value : (n.childIds ?? []).map((c) => text(byId.get(c))).join(''));
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role?.value, name: n.name?.value ?? '', value: n.value?.value, description: n.description?.value ?? '',
    text: text(n), ...Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value.value])),
  }));
}

describe('screen readers', () => {
  it('the bar is a progress bar with its value, spoken as a percentage', async (t) => {
    const { page } = await openPage(t);
    const bar = async () => {
      const [node] = (await accessibilityTree(page)).filter((n) => n.role === 'progressbar');
      return { named: node.name !== '', min: node.valuemin, max: node.valuemax, now: node.value,
        // Chromium leaves the spoken text out of this tree: read from the element itself.
        spoken: await page.locator('[role=progressbar]').getAttribute('aria-valuetext') };
    };
    await click(page, 'go');
    assert.deepEqual(await bar(), { named: true, min: 0, max: 100, now: 0, spoken: '0 %' });
    await send(page, { phase: 'Téléchargement du logiciel…', percent: 42.5 });
    assert.deepEqual(await bar(), { named: true, min: 0, max: 100, now: 42.5, spoken: '43 %' });
    await send(page, { error: 'Téléchargement impossible : HTTP 503' });
    assert.deepEqual((await bar()).now, 42.5);
    await click(page, 'go');
    await send(page, { phase: 'Installation des fichiers…', percent: 60 });
    assert.deepEqual(await bar(), { named: true, min: 0, max: 100, now: 60, spoken: '60 %' });
  });

  it('the phase line is announced politely, an error at once', async (t) => {
    const { page } = await openPage(t);
    await play(page, ['go', { phase: 'Installation des fichiers…', percent: 30 }]);
    const live = async () => (await accessibilityTree(page)).filter((n) => n.live && n.live !== 'off')
      .map((n) => ({ live: n.live, text: n.text }));
    assert.deepEqual(await live(), [{ live: 'polite', text: 'Installation des fichiers…' }]);
    await send(page, { error: 'Extraction impossible : zip: not a valid zip file' });
    assert.deepEqual(await live(), [{ live: 'polite', text: 'Installation interrompue' },
      { live: 'assertive', text: 'Extraction impossible : zip: not a valid zip file' }]);
  });

  it('a detail under the same phase does not announce the phase again', async (t) => {
    const { page } = await openPage(t);
    await play(page, ['go', { phase: 'Téléchargement du logiciel…', percent: 5 }]);
    await page.evaluate(() => {
      window.phaseChanges = 0;
      new MutationObserver((m) => { window.phaseChanges += m.length; })
        .observe(document.getElementById('phase'), { childList: true, characterData: true, subtree: true });
    });
    const changes = () => page.evaluate(() => window.phaseChanges);
    for (const mo of ['12,0', '24,0', '36,0']) await send(page, { phase: 'Téléchargement du logiciel…', percent: 20, detail: `${mo} Mo sur 61,0 Mo` });
    assert.equal(await changes(), 0);
    await send(page, { phase: 'Installation des fichiers…', percent: 40 });
    assert.ok(await changes() > 0);
  });

  it('the focused Lancer button tells that the install is done, and where', async (t) => {
    const { page } = await openPage(t);
    await play(page, ['go', { phase: 'Terminé', percent: 100, done: true, dir: 'D:\\Jeux\\KRV Stage Forge' }]);
    const [launch] = (await accessibilityTree(page)).filter((n) => n.focused && n.role === 'button');
    assert.equal(launch.name, 'Lancer KRV Stage Forge');
    assert.match(launch.description, /^C'est installé ! .*D:\\Jeux\\KRV Stage Forge$/);
  });
});
