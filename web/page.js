// The window on the page: its title bar, its picture, its grip and its messages, around the
// program that Emscripten builds (its script and WebAssembly, which the markup names). The page
// loads this script ahead of the program's, so that it runs before anything else can go wrong,
// and says so in the page if anything does. Nothing of the page is inline, so that it runs
// under the strictest policy a site sends that lets a page run WebAssembly at all.
'use strict';

// The window is in one of four states, and only these:
//   'starting'      the program is being fetched, compiled or started
//   'running'       the program has made its window and draws in it
//   'context lost'  the browser has taken the WebGL context away; the program starts afresh
//                   once the context is given back
//   'failed'        something went wrong, and the page says what in place of the picture; it
//                   then does nothing more
const viewer = {
  state: 'starting',
  program: null, // the running program's module, while it runs
  size: null, // the window's size in CSS pixels, once the program or a person has given it
  failure: null, // what the page said went wrong, once it failed
  starts: 0, // how many starts have been made: only the latest may run
  compiled: null, // the program's WebAssembly, compiled, for each start after the first
  refusal: '', // why the browser would not make a WebGL context, if it said
  devicePixels: null, // the canvas's laid-out size in device pixels, where the browser says it
  forbidden: '', // the directive of the site's policy that forbade WebAssembly, if one did
};

const frame = document.getElementById('window');
const title = document.getElementById('title');
const canvas = document.getElementById('canvas');
const startup = document.getElementById('status');
const message = document.getElementById('message');
const grip = document.getElementById('grip');
// this script's own element, which is not the program's
const own = document.currentScript;
// The program's WebAssembly comes in a script of its own, which the markup names after this one
// and the browser runs once it has read the page: it gives the page the bytes, in base64. A page
// may load a script wherever it is, from a site, from its file, or in another site's sandboxed
// frame, where it may not fetch its own files; and the browser asks for it as it reads the
// markup.
const isCode = (target) => target instanceof HTMLScriptElement && target.id === 'program-code';

// A failure is said where the window's picture would be, and once in the console, as the
// desktop's GLUT says it in the terminal; the page then does nothing more.
function fail(text) {
  if (viewer.state === 'failed') return;
  viewer.state = 'failed';
  viewer.failure = text;
  viewer.program = null;
  console.error(text);
  say(text);
  showTitle();
}
// A browser's own reason, within a sentence of the page's: without the stop it may end with.
const reason = (error) => String((error && error.message) || error).trim().replace(/[.!?]+$/, '');
// what the end of the program, or of the page's own code, by an abort or a throw, says
const stopped = (what) => fail(`The program stopped: ${reason(what)}. Reload the page to start it again.`);

// Whatever throws and nothing catches, in the program or in this page, ends in a message. The
// WebAssembly's script cut short is said once it has loaded, as a script that gives no bytes.
addEventListener('error', (event) => {
  if (!(event instanceof ErrorEvent)) return;
  event.preventDefault();
  const code = document.getElementById('program-code');
  if (code && event.filename === code.src) return;
  stopped(event.error || event.message);
});
addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  stopped(event.reason);
});

// In the window's place: what went wrong, how the start goes, or the picture.
function show(visible) {
  for (const element of [canvas, startup, message]) element.hidden = element !== visible;
}
function say(text) {
  message.textContent = text;
  show(message);
}
function progress(text) {
  startup.textContent = text;
  if (startup.hidden && viewer.state === 'starting') show(startup);
}
const shown = () => [canvas, startup, message].find((element) => !element.hidden) || canvas;

// The title bar shows the page's title, which is the window's: the markup has it, and the
// program gives it again when it creates its window.
function showTitle() {
  title.textContent = document.title;
}

// As a window manager fits a window larger than its screen: no wider and no taller than the
// page has room for in its viewport, a phone's or a frame's, in the same proportions. The room
// is measured without the scroll bars that a window too large for it brings.
function fitted(width, height) {
  const root = document.documentElement, overflow = root.style.overflow;
  root.style.overflow = 'hidden';
  const body = getComputedStyle(document.body);
  const across = root.clientWidth - parseFloat(body.marginLeft) - parseFloat(body.marginRight) -
    (frame.offsetWidth - shown().offsetWidth);
  const down = root.clientHeight - parseFloat(body.marginTop) - parseFloat(body.marginBottom) -
    (frame.offsetHeight - shown().offsetHeight);
  root.style.overflow = overflow;
  if (across >= 1 && width > across) ({ width, height } = { width: across, height: height * across / width });
  if (down >= 1 && height > down) ({ width, height } = { width: width * down / height, height: down });
  return { width: Math.max(1, Math.round(width)), height: Math.max(1, Math.round(height)) };
}

// The one place that gives the window a size: the window takes it in CSS pixels, and its
// drawing buffer in device pixels.
function resize(size) {
  viewer.size = size;
  frame.style.setProperty('--width', size.width + 'px');
  frame.style.setProperty('--height', size.height + 'px');
  fitBuffer();
}

// The one place that sizes the drawing buffer: the program's reshape gets the window's size in
// device pixels, as a desktop program on a scaled screen gets its window's size in pixels. Where
// the density is not a whole number, the browser lays the canvas out over a number of device
// pixels that it alone knows, one either side of its size times the density, and says it where
// it can (device-pixel-content-box): the buffer takes that many, so that each of its pixels is
// one of the screen's. (DevTools' device emulation reports that box unscaled; a count further
// off than one is not taken.) GLUT resizes the buffer through its own reshape, which it hands on
// to the program's and follows with a redraw.
function fitBuffer() {
  if (viewer.state !== 'running' || !viewer.size) return;
  const density = window.devicePixelRatio || 1;
  let width = Math.round(viewer.size.width * density), height = Math.round(viewer.size.height * density);
  const laid = viewer.devicePixels;
  if (laid && Math.abs(laid.width - viewer.size.width * density) <= 1 &&
      Math.abs(laid.height - viewer.size.height * density) <= 1)
    ({ width, height } = laid);
  if (width > 0 && height > 0 && (canvas.width !== width || canvas.height !== height))
    viewer.program._glutReshapeWindow(width, height);
}

// The canvas's size in device pixels, where the browser says it (not WebKit, nor Safari): the
// buffer is fitted to it. Elsewhere the buffer has the window's size times the density.
if (typeof ResizeObserver === 'function' && typeof ResizeObserverEntry === 'function' &&
    'devicePixelContentBoxSize' in ResizeObserverEntry.prototype) {
  new ResizeObserver(([entry]) => {
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    viewer.devicePixels = box ? { width: box.inlineSize, height: box.blockSize } : null;
    fitBuffer();
  }).observe(canvas, { box: 'device-pixel-content-box' });
}

// A change of density (a zoom, the window moved to another screen) refits the buffer. Each
// query holds for one density; a new one is made for the next.
function watchDensity() {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
  const changed = () => {
    viewer.devicePixels = null;
    fitBuffer();
    watchDensity();
  };
  if (typeof query.addEventListener === 'function') query.addEventListener('change', changed, { once: true });
  else if (typeof query.addListener === 'function') query.addListener(function once() { query.removeListener(once); changed(); });
}
watchDensity();

// A narrower page (a phone turned) fits the window again. Emscripten 6's GLUT gives the buffer
// the canvas's size in CSS pixels, in a page-resize listener of its own, so the buffer is fitted
// once every listener has run, before the frame is drawn.
addEventListener('resize', () => {
  if (!viewer.size || viewer.state === 'failed') return;
  resize(fitted(viewer.size.width, viewer.size.height));
  requestAnimationFrame(fitBuffer);
});

// Dragging the grip, by mouse, pen or finger, resizes the window: each new size goes to GLUT,
// which hands it to the program's reshape callback and redraws, as a window system's resize
// does. A drag before the program runs is kept, and the program starts at its size.
let drag = null;
grip.addEventListener('pointerdown', (event) => {
  if (viewer.state === 'failed') return;
  const from = viewer.size || { width: shown().offsetWidth, height: shown().offsetHeight };
  drag = { x: event.clientX, y: event.clientY, width: from.width, height: from.height };
  grip.setPointerCapture(event.pointerId);
  event.preventDefault();
});
grip.addEventListener('pointermove', (event) => {
  if (!drag || viewer.state === 'failed') return;
  resize({
    width: Math.max(1, Math.round(drag.width + event.clientX - drag.x)),
    height: Math.max(1, Math.round(drag.height + event.clientY - drag.y)),
  });
});
const release = () => { drag = null; };
grip.addEventListener('pointerup', release);
grip.addEventListener('pointercancel', release);

// Without its WebGL context the program cannot draw. The page keeps the context it loses, as
// the browser asks, and starts the program afresh once it is given back: the program made its
// OpenGL state once, at its start, and a restored context has none of it.
canvas.addEventListener('webglcontextlost', (event) => {
  event.preventDefault();
  if (viewer.state === 'failed') return;
  // a start still being made is overtaken: only the start after the restore runs
  viewer.state = 'context lost';
  viewer.program = null;
  ++viewer.starts;
  say('The browser has taken the page\'s WebGL context away (as it does after a graphics reset, or when too many ' +
      'pages draw at once). The teapot comes back when the browser gives the context back; reloading the page ' +
      'starts it afresh.');
});
canvas.addEventListener('webglcontextrestored', () => {
  if (viewer.state !== 'context lost') return;
  show(startup);
  // a context is made only by a start, so the program's script has loaded by now
  start();
});
canvas.addEventListener('webglcontextcreationerror', (event) => {
  viewer.refusal = reason(event.statusMessage || '');
});
// The picture has no menu of its own, as the window has none.
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

// A policy of the site's that forbids WebAssembly is said as such, with what it must allow, not
// taken for a fault of the server's. The browser reports the violation before the compile fails.
document.addEventListener('securitypolicyviolation', (event) => {
  if (/^wasm-eval$|^eval$/.test(event.blockedURI)) viewer.forbidden = event.violatedDirective || 'script-src';
});
const forbidsWasm = (error) => viewer.forbidden ||
  (/Content.Security.Policy|\bCSP\b|wasm-unsafe-eval/i.test(reason(error)) ? 'script-src' : '');

// The program's script is the one the page names after this one; its WebAssembly, the one the
// markup's preload names. (An element's load event goes no further than the document.)
const file = (url) => new URL(url, location.href).pathname.split('/').pop();
const programs = (target) => target instanceof HTMLScriptElement && target.src && target !== own && !isCode(target);
document.addEventListener('load', (event) => {
  if (programs(event.target) && viewer.state === 'starting') start();
}, true);
document.addEventListener('error', (event) => {
  if (programs(event.target))
    fail(`The page could not load its program, ${file(event.target.src)}. Reload the page; if this goes on, ` +
         'the server is missing the page\'s files.');
}, true);

// The WebAssembly's bytes, once its script has run; what goes wrong is said as the page's own
// failure when the program asks for them. They are compiled from the bytes, whatever type the
// server gives the script.
const programBytes = new Promise((resolve, reject) => {
  document.addEventListener('load', (event) => {
    if (!isCode(event.target)) return;
    const text = self.programWasm;
    delete self.programWasm;
    if (typeof text !== 'string') reject(new Error('it holds no program'));
    else resolve(Uint8Array.from(atob(text), (character) => character.charCodeAt(0)));
  }, true);
  document.addEventListener('error', (event) => {
    if (!isCode(event.target)) return;
    reject(new Error('it did not load'));
  }, true);
});
// said once the program asks for them, not as a rejection that nothing has handled yet
programBytes.catch(() => {});
// who would be missing the program's file
const where = location.protocol === 'file:' ? 'the page\'s folder' : 'the server';

function instantiate(attempt, imports, done) {
  const compiled = viewer.compiled ? Promise.resolve(viewer.compiled) : programBytes.then((bytes) => {
    progress('Compiling the program\u2026');
    return WebAssembly.compile(bytes);
  });
  compiled.then((module) => WebAssembly.instantiate(viewer.compiled = module, imports)).then(
    (instance) => { if (viewer.state !== 'failed' && attempt === viewer.starts) done(instance, viewer.compiled); },
    (error) => {
      const directive = forbidsWasm(error), code = file(document.getElementById('program-code').src);
      fail(directive ?
        `This site's Content Security Policy does not let the page run its program, which is WebAssembly ` +
        `(${reason(error)}): the site's ${directive.split(' ')[0]} must allow 'wasm-unsafe-eval'.` :
        `The page could not load its program's code, ${code}: ${reason(error)}. Reload the page; if this goes on, ` +
        `${where} is missing the file, or has it cut short.`);
    })
    // what the program's start throws (an abort has been said already)
    .catch(stopped);
  return {};
}

function start() {
  viewer.state = 'starting';
  // a start after the first, on a context given back, has the program compiled already
  if (viewer.compiled) progress('Starting the program\u2026');
  const attempt = ++viewer.starts;
  const module = {
    canvas,
    // what the program writes goes to the console, as it would to a terminal
    print: (text) => console.log(text),
    printErr: (text) => { if (viewer.state !== 'failed') console.error(text); },
    instantiateWasm: (imports, done) => instantiate(attempt, imports, done),
    onAbort: stopped,
    // The program has made its window and asked to be drawn: it takes the window's size on the
    // page, or the one a drag gave it first.
    postRun: [() => {
      if (viewer.state !== 'starting' || attempt !== viewer.starts) return;
      viewer.state = 'running';
      viewer.program = module;
      show(canvas);
      resize(viewer.size || fitted(canvas.width, canvas.height));
    }],
    // GLUT could not make the window's context: freeglut ends the program so, saying why.
    noWindow: () => fail('This browser gave the page no WebGL context' + (viewer.refusal ? ` (${viewer.refusal})` : '') +
                         ', so it cannot draw the teapot. Turn on WebGL, or hardware acceleration, in the browser\'s ' +
                         'settings, or open the page in a browser that has WebGL.'),
  };
  // what the start fails with that its abort has not said
  startProgram(module).catch(stopped);
}

new MutationObserver(showTitle).observe(document.querySelector('title'), { childList: true });
showTitle();
progress('Fetching the program\u2026');

