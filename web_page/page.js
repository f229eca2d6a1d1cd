// The page's half of the browser backend: the canvases, the cursor, the
// keys, the device's own keyboard, the text mirror, the download or the
// sending to the group's inbox, and the end line. The program calls in
// through Module.kyxPage (web_console.cpp); the page calls the program's
// exported functions with a key's name or pasted text in the program's
// input buffer.
Module['print'] = (line) => Module.kyxPage.output(line);
Module['printErr'] = () => {};
Module.kyxPage = (() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen'), darkCanvas = $('dark'), cursorBox = $('cursor'), composingBox = $('composing');
  const stage = $('stage'), view = $('view'), page = $('page'), side = $('side');
  // The program's pixels, 720 x 400 of each blink phase, go to two canvases
  // out of sight; the two on the screen hold them scaled to the device's own
  // pixels (see fit).
  const litSource = $('lit-pixels'), darkSource = $('dark-pixels');
  const lit = litSource.getContext('2d', { alpha: false }), dark = darkSource.getContext('2d', { alpha: false });
  const shown = [{ canvas, context: canvas.getContext('2d', { alpha: false }), source: litSource },
                 { canvas: darkCanvas, context: darkCanvas.getContext('2d', { alpha: false }), source: darkSource }];
  const keys = $('keys'), endLine = $('end'), noteLine = $('note'), fieldMirror = $('field'), typing = $('typing'), zoomKey = $('zoom');
  const encoder = new TextEncoder();
  let litImage = null, darkImage = null, wake = null, ended = false, audio = null;
  const output = [], fileChunks = [];
  let file = null;  // the application file: { name, url, blob }
  let typedOnForm = false;  // a key reached the form: leaving the page asks first
  // Figures the tests read: frames, rows and cells drawn, when the first
  // frame was drawn, the last one, and the first after the last key read.
  const stats = { frames: 0, cells: 0, rows: new Set(), lastFrame: 0, firstFrame: 0, keyAt: 0, keyFrame: 0 };

  // The blink: the dark phase's canvas over the lit one and the cursor over
  // both, each shown and hidden by an animation that the compositor runs,
  // counted from the presentation's start, with the phases the program
  // hands over at its start (presentation.h's, the only copy of them).
  const steps = { iterations: Infinity, easing: 'steps(2, jump-none)' };
  let origin = 0, blinkPhase = 0, cursorPhase = 0, cursorBlink = null, darkBlink = null;
  function blink(element, frames, duration) {
    const animation = element.animate(frames, Object.assign({ duration }, steps));
    animation.startTime = origin;
    return animation;
  }

  // The screen's size in device pixels, the part of the shown canvases
  // that the screen's pixels fill, the device pixels they are shown on, and
  // the cursor's cell.
  let deviceWidth = 720, deviceHeight = 400, ratio = 1, smooth = false;
  let drawnWidth = 720, drawnHeight = 400, shownWidth = 720, shownHeight = 400;
  const cursor = { x: 1, y: 1, colour: 0 };
  let zoomed = false, zoomAt = [0, 0];
  const coarse = window.matchMedia('(pointer: coarse)');
  let tallest = 0;  // the tallest view seen on a phone on its side

  // The largest screen that fits: the whole width in portrait, the whole
  // height beside the keys on a phone on its side. Below two device pixels
  // per CSS pixel the scale is a whole number of device pixels, so that
  // every VGA pixel is the same square; from two on it may be a fraction,
  // each VGA pixel then the floor or the ceiling of it, never smoothed.
  // Narrower than one device pixel per VGA pixel (a narrow desktop window),
  // the screen is scaled down smoothed, which keeps the glyphs readable
  // where dropped pixels would not.
  //
  // The shown canvases are drawn at the device's own resolution: the page
  // scales the program's pixels into them itself, nearest neighbour, and
  // the browser shows each canvas pixel as one device pixel. For that the
  // canvases' box is a whole number of CSS pixels that is also a whole
  // number of device pixels (at 1.75 a multiple of 4 CSS pixels, 7 device
  // pixels), and so is its place: the browser lays out in 64ths of a CSS
  // pixel and places a box on whole pixels, and a box of a size between
  // them (720 device pixels at 1.75 are 411.43 CSS pixels) is resampled to
  // it, which smears the screen's edges or narrows a column of it by a
  // device pixel. The screen's pixels fill the box from its top left; what
  // the box has over (at most a few device pixels) stays black. Scaled
  // down smoothed, the canvases stay 720 x 400 and the browser scales them.
  function fit() {
    ratio = window.devicePixelRatio || 1;
    const width = Math.min(document.documentElement.clientWidth || window.innerWidth, window.innerWidth);
    let height = window.innerHeight;
    // A phone on its side with the device's keyboard up (the view a good
    // part lower than the tallest seen on its side): the screen fits the
    // part in sight, and the words go beside it.
    const landscape = coarse.matches && width > height;
    const visible = window.visualViewport ? Math.min(height, window.visualViewport.height) : height;
    tallest = landscape ? Math.max(tallest, height) : 0;
    const keyboardUp = landscape && document.activeElement === typing && visible < 0.75 * tallest;
    page.classList.toggle('keyboard-up', keyboardUp);
    if (keyboardUp) height = visible;
    const beside = getComputedStyle(page).flexDirection === 'row';
    // The zoom key is only there in portrait: turned on its side, the
    // phone shows the whole screen again.
    if (zoomed && !zoomKey.offsetWidth) setZoom(false);
    // The largest box within the room that is whole CSS and whole device
    // pixels: rounded down, so that the screen is never wider or taller
    // than the viewport (a box rounded up was squeezed back into it by the
    // browser, which dropped columns of VGA pixels).
    const roomWidth = whole(Math.max(1, beside ? width - side.offsetWidth : width), -1);
    // Under the screen in portrait, the key row and the lines under it must
    // stay in sight; the words beside the screen may take the page further
    // down (a title screen's, on a short phone).
    const under = side.offsetHeight - captionBox.offsetHeight;
    const roomHeight = whole(Math.max(1, beside ? height : height - under), -1);
    let scale = Math.max(0.1, Math.min(roomWidth * ratio / 720, roomHeight * ratio / 400));
    smooth = scale < 1;
    if (!smooth && ratio < 2) scale = Math.floor(scale);
    deviceWidth = Math.floor(720 * scale);
    deviceHeight = Math.floor(400 * scale);
    const boxWidth = Math.min(whole(deviceWidth / ratio, 1), roomWidth);
    const boxHeight = Math.min(whole(deviceHeight / ratio, 1), roomHeight);
    const left = beside ? 0 : Math.max(0, whole((width - boxWidth) / 2, -1));
    stage.classList.toggle('smooth', smooth);
    stage.style.width = boxWidth + 'px';
    stage.style.height = boxHeight + 'px';
    stage.style.marginLeft = left + 'px';
    const backingWidth = smooth ? 720 : Math.round(boxWidth * ratio);
    const backingHeight = smooth ? 400 : Math.round(boxHeight * ratio);
    shownWidth = smooth ? boxWidth * ratio : deviceWidth;
    shownHeight = smooth ? boxHeight * ratio : deviceHeight;
    if (backingWidth !== shown[0].canvas.width || backingHeight !== shown[0].canvas.height ||
        (smooth ? 720 : deviceWidth) !== drawnWidth || (smooth ? 400 : deviceHeight) !== drawnHeight) {
      drawnWidth = smooth ? 720 : deviceWidth;
      drawnHeight = smooth ? 400 : deviceHeight;
      for (const target of shown) {
        target.canvas.width = backingWidth;
        target.canvas.height = backingHeight;
        // A resized canvas has a fresh context, smoothing on: off again
        // before anything is drawn on it, the first frame included.
        target.context.imageSmoothingEnabled = false;
      }
      if (stats.frames) repaint();
    }
    placeCursor();
  }
  // The nearest whole number of CSS pixels from css up (step 1) or down
  // (step -1) that is a whole number of device pixels; where the ratio has
  // none near, css rounded that way.
  function whole(css, step) {
    const first = step > 0 ? Math.ceil(css - 1e-6) : Math.floor(css + 1e-6);
    for (let n = first, i = 0; i < 64 && n >= 0; n += step, i++)
      if (Math.abs(n * ratio - Math.round(n * ratio)) < 1e-3) return n;
    return first;
  }
  // Where VGA pixel x (across) or y (down) starts on the shown canvases.
  const startX = (x) => Math.round(x * drawnWidth / 720), startY = (y) => Math.round(y * drawnHeight / 400);
  // The program's pixels in x, y, width, height onto a shown canvas, on the
  // whole canvas pixels from where the first starts to where the next after
  // the last does. They are sampled nearest neighbour by the same scale as
  // the whole screen, a pixel more on each side than the part redrawn, so
  // that a part drawn again is the same as the whole drawn at once.
  function paint(target, x, y, width, height) {
    const context = target.context, scaleX = drawnWidth / 720, scaleY = drawnHeight / 400;
    const left = startX(x), top = startY(y);
    const x0 = Math.max(0, x - 1), y0 = Math.max(0, y - 1);
    const x1 = Math.min(720, x + width + 1), y1 = Math.min(400, y + height + 1);
    context.save();
    context.imageSmoothingEnabled = false;
    context.beginPath();
    context.rect(left, top, startX(x + width) - left, startY(y + height) - top);
    context.clip();
    context.drawImage(target.source, x0, y0, x1 - x0, y1 - y0, x0 * scaleX, y0 * scaleY, (x1 - x0) * scaleX,
                      (y1 - y0) * scaleY);
    context.restore();
  }
  // The rows and columns of cells changed since a shown canvas was drawn.
  function clean(target) {
    target.dirty = { top: 25, bottom: -1, first: 80, last: -1 };
  }
  shown.forEach(clean);
  // The dark phase's rows not yet put into its hidden canvas: [first, last]
  // cells of each row, and the timer that puts them.
  const darkPending = [];
  let darkTimer = 0;
  function putDark() {
    clearTimeout(darkTimer);
    darkTimer = 0;
    darkPending.forEach((span, row) => {
      if (span) dark.putImageData(darkImage, 0, 0, span[0] * 9, row * 16, (span[1] - span[0] + 1) * 9, 16);
    });
    darkPending.length = 0;
  }
  // A shown canvas drawn whole, or both.
  function repaint(only) {
    putDark();
    for (const target of only ? [only] : shown) {
      const context = target.context;
      context.imageSmoothingEnabled = false;
      context.fillStyle = '#000';
      context.fillRect(0, 0, target.canvas.width, target.canvas.height);
      paint(target, 0, 0, 720, 400);
      clean(target);
    }
  }
  // A length in VGA pixels across or down, as CSS pixels on whole device pixels.
  const across = (x) => Math.round(x * shownWidth / 720) / ratio;
  const down = (y) => Math.round(y * shownHeight / 400) / ratio;

  function placeCursor() {
    const x = (cursor.x - 1) * 9, y = (cursor.y - 1) * 16;
    const style = cursorBox.style;
    style.transform = 'translate(' + across(x) + 'px,' + down(y + 14) + 'px)';
    style.width = (across(x + 9) - across(x)) + 'px';
    style.height = (down(y + 16) - down(y + 14)) + 'px';
    const c = cursor.colour;
    style.background = 'rgb(' + (c & 255) + ',' + ((c >> 8) & 255) + ',' + ((c >> 16) & 255) + ')';
    composingBox.style.left = across(x) + 'px';
    composingBox.style.top = down(y) + 'px';
    follow();
  }

  // The zoomed view on a portrait phone: the screen at twice the scale, the
  // part around the cursor, which it follows once the cursor comes near
  // its edge.
  function follow() {
    if (!zoomed) { view.style.transform = ''; return; }
    const w = shownWidth / ratio, h = shownHeight / ratio;
    const cx = 2 * across((cursor.x - 0.5) * 9), cy = 2 * down((cursor.y - 0.5) * 16);
    let ox = zoomAt[0], oy = zoomAt[1];
    if (cx < ox + w * 0.15 || cx > ox + w * 0.85) ox = cx - w / 2;
    if (cy < oy + h * 0.2 || cy > oy + h * 0.8) oy = cy - h / 2;
    ox = Math.round(Math.min(Math.max(ox, 0), w) * ratio) / ratio;
    oy = Math.round(Math.min(Math.max(oy, 0), h) * ratio) / ratio;
    zoomAt = [ox, oy];
    view.style.transform = 'translate(' + -ox + 'px,' + -oy + 'px) scale(2)';
  }

  function setZoom(on) {
    zoomed = on;
    zoomKey.setAttribute('aria-pressed', String(zoomed));
    follow();
  }

  // The words beside the screen, from the same texts as the text mirror: on
  // the form the current field's label and its value as typed so far; on a
  // screen with no field its words, without the block letters and boxes.
  const captionBox = $('caption'), captionLabel = $('caption-label'), captionValue = $('caption-value'), captionText = $('caption-text');
  // The label is the field's name as the program gives it; the value what
  // follows it and ": " in the field's text.
  function caption(screen, field, name) {
    const label = field ? name : '';
    const value = field.startsWith(name + ': ') ? field.slice(name.length + 2) : '';
    const words = field ? '' : screen.split(/\s+/).filter((w) => w && !/[\u2500-\u25a0]/.test(w)).join(' ');
    if (captionLabel.textContent !== label) captionLabel.textContent = label;
    if (captionValue.textContent !== value) captionValue.textContent = value;
    captionValue.classList.toggle('field', field !== '');
    if (captionText.textContent !== words) captionText.textContent = words;
  }

  // The current field stays in sight above the device's keyboard.
  function keepCursorInSight() {
    if (document.activeElement !== typing || !window.visualViewport) return;
    const box = cursorBox.getBoundingClientRect(), v = window.visualViewport;
    const bottom = v.offsetTop + v.height;
    if (box.bottom + 8 > bottom) window.scrollBy(0, box.bottom + 8 - bottom);
    else if (box.top - 8 < v.offsetTop) window.scrollBy(0, box.top - 8 - v.offsetTop);
  }

  function call(name, ...args) {
    const f = Module['_' + name];
    return f ? f(...args) : 0;
  }

  // Writes text into the program's input buffer as NUL-terminated UTF-8.
  function put(text) {
    const at = call('web_input_buffer'), room = call('web_input_capacity') - 1;
    let bytes = encoder.encode(text);
    if (bytes.length > room) bytes = bytes.subarray(0, room);
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
  }

  function resume() {
    const w = wake;
    wake = null;
    if (w) w();
  }

  const onForm = () => fieldMirror.textContent !== '';
  // The current field's cells between its brackets, as the program's screen
  // has them: one is a checkbox.
  let fieldCells = 0;
  const onCheckbox = () => fieldCells === 1;
  // While an entry is typed, how many characters the program's line editor
  // holds after the entry's first; -1 while no entry is typed.
  const lineLength = () => (Module['_web_line_length'] ? call('web_line_length') : -1);
  const typingEntry = () => onForm() && lineLength() >= 0;

  // One key press; true when the program reads it.
  function press(key, modifiers) {
    if (ended || !Module['_web_key_press']) return false;
    put(key);
    const read = call('web_key_press', modifiers) !== 0;
    if (read) {
      if (onForm()) typedOnForm = true;
      stats.keyAt = performance.now();
      note('');
      resume();
    }
    return read;
  }

  // Resolves once the program has read every key sent and waits for the
  // next (at once if it waits already, or has ended), so that what it
  // tells (lineLength, the field) is about all the keys sent.
  let settledWaiters = [];
  function settled() {
    if (wake || ended) return Promise.resolve();
    return new Promise((resolve) => settledWaiters.push(resolve));
  }
  function wakeSettled() {
    for (const resolve of settledWaiters.splice(0)) resolve();
  }
  // One key after the keys before it are read; true when the program reads it.
  async function send(key) {
    await settled();
    const read = press(key, 0);
    await settled();
    return read;
  }
  // One character of text; true when the field took it: it began an entry,
  // or the line editor holds one more (not past its length).
  async function typeCharacter(c) {
    await settled();
    const before = lineLength();
    const read = await send(c);
    const after = lineLength();
    return read && onForm() && after >= 0 && (before < 0 || after > before);
  }
  // The soft keyboard's steps and the key row's keys, one after another:
  // each waits for the program to read what the one before sent.
  let chain = Promise.resolve();
  function serial(task) {
    chain = chain.then(task).catch((error) => { console.error(error); });
    return chain;
  }

  // A plain line under the keys, for a tap that the program would ignore,
  // saying why.
  function note(text) {
    if (noteLine.textContent !== text) noteLine.textContent = text;
  }

  function paste(text) {
    if (ended || !Module['_web_paste']) return;
    if (onForm()) typedOnForm = true;
    const characters = Array.from(text);
    for (let i = 0; i < characters.length; i += 1000) {
      put(characters.slice(i, i + 1000).join(''));
      call('web_paste');
    }
    call('web_paste_end');
    resume();
  }

  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) |
           (e.getModifierState && e.getModifierState('AltGraph') ? 16 : 0);
  }

  document.addEventListener('keydown', (e) => {
    // A key still being composed, or one the system keyboard types without
    // naming it, comes as text input instead.
    if (e.isComposing || composing || e.key === 'Process' || e.key === 'Unidentified' || e.key === 'Dead' ||
        e.keyCode === 229) return;
    const inTyping = document.activeElement === typing;
    // A space the keyboard added by itself and still held: a Backspace takes
    // it back, a character typed sends it first.
    if (inTyping && heldSpace()) {
      if (e.key === 'Backspace' && !modifiers(e)) {
        e.preventDefault();
        showTyping(given.map((g) => g.c));
        autoSpace = false;
        return;
      }
      if (Array.from(e.key).length === 1 && e.key !== ' ') press(' ', 0);
    }
    if (press(e.key, modifiers(e))) {
      e.preventDefault();
      // The text area starts again from what the program now holds, so that
      // the keyboard's next edit is measured from there.
      if (inTyping) {
        autoSpace = afterWord = false;
        serial(async () => { await settled(); resetTyping(); });
      }
    }
  }, true);
  document.addEventListener('paste', (e) => {
    if (ended) return;
    e.preventDefault();
    paste(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
    if (document.activeElement === typing) serial(async () => { await settled(); resetTyping(); });
  });

  // The device's own keyboard types into a text area out of sight, and the
  // program is made to hold what the text area shows (doc/web.md, "A soft
  // keyboard's text"). Nothing is sent while a word is composed. After a
  // commit, an insertion, a deletion or a replacement, the text area's text
  // (NFC, as code page 437 has é but no combining accent) is compared with
  // what the program was given since the text area was last reset: the
  // characters gone back to the first one that differs are taken back with
  // one Backspace each for those the field took, and the rest is typed.
  // The program never erases an entry's first character: where that one
  // changes, the entry is ended and typed anew (Enter, Up, the whole
  // text). A space the keyboard adds by itself after a word is held until a
  // character follows it, and never sent before Enter, a move or F10; on a
  // checkbox it is no key. The text area starts with one blank, which
  // stands for what the program held of the entry when it was reset: after
  // every named key, key of the key row, Enter and Tab.
  const blank = ' ';
  let given = [];      // the text area's characters after the blank that the program was given: { c, taken }
  let unshown = 0;     // the entry's characters that the blank stands for
  let autoSpace = false, afterWord = false;  // the text area's trailing spaces were added after a word
  let composing = false, committing = false;
  function resetTyping() {
    typing.value = blank;
    typing.setSelectionRange(1, 1);
    given = [];
    unshown = typingEntry() ? lineLength() + 1 : 0;
  }
  // Whether the text area ends in a space the keyboard added by itself,
  // which the program has not been given.
  const heldSpace = () => autoSpace && !onCheckbox() && / $/.test(typing.value) && typing.value.length > 1 + given.length;
  function showTyping(characters) {
    typing.value = blank + characters.join('');
    typing.setSelectionRange(typing.value.length, typing.value.length);
  }
  // The text area's text against the program's, after any change that is
  // not a composition.
  async function syncTyping() {
    await settled();
    let now = Array.from(typing.value.normalize('NFC'));
    const blankGone = now[0] !== blank;
    if (!blankGone) now = now.slice(1);
    // A line break or tab ends the text before it as Enter or Tab would.
    const cut = now.findIndex((c) => c === '\n' || c === '\r' || c === '\t');
    const after = cut >= 0 ? now.slice(cut) : [];
    if (cut >= 0) now = now.slice(0, cut);
    if (onCheckbox()) await syncCheckbox(now, blankGone);
    else await syncText(now, blankGone);
    if (cut < 0) return;
    await send(after[0] === '\t' ? 'Tab' : 'Enter');
    const rest = after.slice(after[0] === '\r' && after[1] === '\n' ? 2 : 1);
    resetTyping();
    if (rest.length) {
      showTyping(rest);
      await syncTyping();
    }
  }
  async function syncText(now, blankGone) {
    let end = now.length;
    if (autoSpace) while (end > 0 && now[end - 1] === ' ') end--;
    const meant = now.slice(0, end);
    let same = 0;
    if (!blankGone || unshown === 0)
      while (same < given.length && same < meant.length && given[same].c === meant[same]) same++;
    const first = unshown === 0 && typingEntry() ? given.findIndex((g) => g.taken) : -1;
    if (first >= 0 && first >= same && meant.length > 0) {
      // The entry's first character changes: ended and typed anew, and what
      // the old entry showed past the new one blanked as Backspace blanks.
      const old = lineLength() + 1;
      await send('Enter');
      await send('ArrowUp');
      given = [];
      for (const c of meant) given.push({ c, taken: await typeCharacter(c) });
      const taken = given.filter((g) => g.taken).length;
      let spaces = 0;
      for (let i = taken; taken > 0 && i < old; i++) if (await typeCharacter(' ')) spaces++;
      for (; spaces > 0; spaces--) await send('Backspace');
    } else {
      const keep = first >= 0 && first >= same ? first + 1 : same;
      for (let i = given.length - 1; i >= keep; i--) if (given[i].taken) await send('Backspace');
      given.length = keep;
      if (keep > same) note('An entry keeps its first character: type the new text, and it replaces the entry.');
      if (blankGone && unshown > 0) {
        // The blank deleted: a Backspace on what the text area does not show.
        if (lineLength() > 0) {
          await send('Backspace');
          unshown--;
        } else {
          note('An entry keeps its first character: type the new text, and it replaces the entry.');
        }
      } else if (blankGone && !typingEntry() && meant.length === 0) {
        // On a title screen any key goes on; on a field with no entry the
        // program would store a Backspace as its first character.
        if (onForm()) note('Nothing to erase.');
        else await send('Backspace');
      }
      for (const c of meant.slice(keep)) given.push({ c, taken: await typeCharacter(c) });
    }
    if (blankGone) showTyping(now);
  }
  async function syncCheckbox(now, blankGone) {
    // Each character is one key, which flips the mark; a Backspace too.
    if (blankGone) await send('Backspace');
    for (let i = 0; i < now.length; i++) {
      if (now[i] === ' ' && autoSpace && now.slice(i).every((c) => c === ' ')) continue;
      await send(now[i]);
    }
    resetTyping();
  }
  // Whether the spaces an insertion leaves at the end came from the
  // keyboard itself: with a word in the same insertion ("word "), or right
  // after a word was committed.
  function inserted(e) {
    const data = e.data || '';
    if (e.inputType === 'insertText' && / $/.test(data)) autoSpace = /\S/.test(data) || afterWord;
    else if (data && /\S/.test(data)) autoSpace = false;
    afterWord = /\S$/.test(data);
  }
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionupdate', (e) => {
    composingBox.textContent = e.data || '';
    composingBox.style.display = e.data ? 'block' : 'none';
  });
  typing.addEventListener('compositionend', (e) => {
    composing = false;
    composingBox.style.display = 'none';
    if (e.data && /\S/.test(e.data)) {
      afterWord = true;
      autoSpace = false;
    }
    if (!committing) serial(syncTyping);
  });
  typing.addEventListener('input', (e) => {
    if (e.isComposing || composing) return;
    inserted(e);
    if (!committing) serial(syncTyping);
  });
  // A word still being composed when a key of the key row is pressed is
  // committed first: leaving the text area makes the keyboard commit it.
  async function commitTyping() {
    if (document.activeElement !== typing) return;
    if (composing) {
      committing = true;
      typing.blur();
      committing = false;
      composing = false;
      composingBox.style.display = 'none';
      typing.focus({ preventScroll: true });
    }
    await syncTyping();
  }
  function openKeyboard() {
    if (document.activeElement !== typing) {
      resetTyping();
      typing.focus({ preventScroll: true });
    }
    keepCursorInSight();
  }

  // A key of the key row. While an entry is typed the program reads only
  // plain keys, so ↓ ends the entry as Enter does (and moves on), ↑ ends it
  // and moves back, F10 ends it and the form; Esc with nothing to erase
  // says so.
  async function rowKey(key) {
    await commitTyping();
    await settled();
    autoSpace = afterWord = false;
    const entry = typingEntry();
    if (entry && key === 'ArrowDown') {
      await send('Enter');
    } else if (entry && key === 'ArrowUp') {
      await send('Enter');
      await send('ArrowUp');
      await send('ArrowUp');
    } else if (entry && key === 'F10') {
      await send('Enter');
      await send('F10');
    } else if (entry && key === 'Escape' && lineLength() === 0) {
      note('Esc erases an entry back to its first character: there is nothing more to erase.');
    } else {
      await send(key);
    }
    await settled();
    if (document.activeElement === typing) resetTyping();
  }

  // The key row: each button sends its PC key; pressing one keeps the focus
  // where it is, so that the device's keyboard stays up.
  for (const button of keys.querySelectorAll('button')) {
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      if (button.id === 'keyboard') {
        // The system may have put the keyboard away with the text area still
        // focused (Android's back key): focused again, it comes back.
        if (document.activeElement === typing && !composing) typing.blur();
        openKeyboard();
      } else if (button === zoomKey) {
        setZoom(!zoomed);
      } else {
        serial(() => rowKey(button.dataset.key));
      }
    });
  }
  // The screen: on a screen with no field (the title screens) a tap or a
  // click is a key; on the form a tap brings up the device's keyboard, or
  // keeps it up, and a click gives the screen the keyboard focus.
  let pointer = 'mouse';
  stage.addEventListener('pointerdown', (e) => { pointer = e.pointerType; });
  stage.addEventListener('mousedown', (e) => e.preventDefault());
  stage.addEventListener('click', () => {
    if (ended) return;
    if (!onForm()) press(' ', 0);
    else if (pointer !== 'mouse' || document.activeElement === typing) openKeyboard();
    else canvas.focus();
  });
  document.addEventListener('click', (e) => {
    if (!ended && !e.target.closest('button, a, #stage') && document.activeElement !== typing) canvas.focus();
  });
  window.addEventListener('beforeunload', (e) => {
    if ((ended && !(delivery && delivery.state === 'sending')) || !typedOnForm) return;
    e.preventDefault();
    e.returnValue = '';
  });
  // Fitted again whenever the viewport, its scale or the side's size can
  // have changed, so that the screen never comes out wider than the view.
  // (No destructuring in this script: Debian 12's emscripten cannot read it.)
  for (const target of [window, window.visualViewport])
    for (const name of ['resize', 'orientationchange', 'load'])
      if (target) target.addEventListener(name, fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', keepCursorInSight);
  // The device's keyboard comes and goes with the text area's focus.
  for (const name of ['focus', 'blur']) typing.addEventListener(name, () => requestAnimationFrame(fit));
  if (window.ResizeObserver) new ResizeObserver(() => fit()).observe(side);
  fit();
  requestAnimationFrame(fit);
  canvas.focus();

  // Sending the file to the group. A page that names an inbox (the meta
  // element kyxapp-inbox, a plain path on the page's own origin, set when
  // the page is built) and is served over HTTP posts F10's file there once:
  // its bytes alone, in a type and with a header that no other site's form
  // can send, without cookies or referrer. A 201 answer holds the name the
  // group stored it as; anything else, or no answer within 15 s, and the
  // file is downloaded as without an inbox, and may be sent again.
  const sendTimeout = 15000, sendNote = $('sends');
  const inbox = (() => {
    const setting = document.querySelector('meta[name="kyxapp-inbox"]'), address = setting ? setting.content : '';
    if (!address || !/^https?:$/.test(location.protocol)) return null;
    if (address[0] === '/' && /^(\/[\w.~!$&'()*+,;=:@-]+)*\/?$/.test(address) && address.indexOf('..') < 0 &&
        !/\/\.(\/|$)/.test(address))
      return address;
    console.warn('kyxapp-inbox ' + JSON.stringify(address) + ' is no plain path on this page\'s own host: nothing is sent');
    return null;
  })();
  let delivery = null;  // F10's file sent: { state: sending, stored or failed, stored: its name there, reason }
  if (inbox) {
    sendNote.hidden = false;
    keys.querySelector('[data-key=F10]').setAttribute('aria-describedby', 'sends');
  }
  function sendFile() {
    const controller = new AbortController(), timer = setTimeout(() => controller.abort(), sendTimeout);
    const answered = (state, detail) => {
      clearTimeout(timer);
      delivery.state = state;
      if (state === 'stored') delivery.stored = detail;
      else delivery.reason = detail;
      if (state === 'failed' && !delivery.downloaded) {
        delivery.downloaded = true;
        download();
      }
      stats.answered = performance.now();
      showEnd();
    };
    delivery.state = 'sending';
    stats.sent = performance.now();
    showEnd();
    fetch(inbox, { method: 'POST', body: file.blob, credentials: 'omit', cache: 'no-store', mode: 'same-origin',
                   redirect: 'error', referrerPolicy: 'no-referrer', signal: controller.signal,
                   headers: { 'Content-Type': 'application/octet-stream', 'Kyxapp-Application': '1' } })
      .then((answer) => answer.arrayBuffer().then((body) => {
        if (answer.status === 201) return answered('stored', storedName(body));
        const busy = answer.status === 429 || answer.status === 503;
        answered('failed', (busy ? 'its server cannot take it just now (' : 'its server refused it (') +
                           answer.status + ')');
      }))
      .catch(() => answered('failed', controller.signal.aborted ? 'its server did not answer within 15 seconds'
                                                                : 'its server could not be reached'));
  }
  // The name the server stored, one LF after it: shown as it is, but for a
  // control character or a mark that turns the text's direction, each "?",
  // and bytes that are no UTF-8, each U+FFFD.
  function storedName(body) {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(body).replace(/\n$/, '')
      .replace(/[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069\ufeff]/g, '?');
  }
  function download() {
    const link = document.createElement('a');
    link.href = file.url;
    link.download = file.name;
    link.click();
  }

  // The end line, for the applicant, in plain words; the exit status stays
  // in it for the tests, out of sight ("Exit status N."). Drawn when the
  // run ends, and again when the group's server answers.
  let endStatus = 0, endFocused = false;
  function showEnd() {
    if (!ended) return;
    // The focus on the end line stays there when it is drawn again.
    endFocused = endFocused || endLine.contains(document.activeElement);
    sendNote.hidden = true;
    endLine.textContent = '';
    const say = (text) => endLine.append(text);
    const keep = (text) => {
      const again = document.createElement('a');
      again.href = file.url;
      again.download = file.name;
      again.textContent = text;
      endLine.append('(', again, ')');
    };
    if (endStatus === 0 && file && !delivery) {
      say('Your application file, ' + file.name + ', is in your downloads. Send it to the group as the ' +
          'instructions said. ');
      keep('save it again');
    } else if (endStatus === 0 && file && delivery.state === 'sending') {
      say('Sending your application file, ' + file.name + ', to the group\u2026');
    } else if (endStatus === 0 && file && delivery.state === 'stored') {
      say((delivery.stored || 'Your application file') + ' has reached the group: nothing is to be uploaded. ');
      keep('save a copy');
    } else if (endStatus === 0 && file) {
      say('Your application file, ' + file.name + ', could not be sent to the group: ' + delivery.reason +
          '. It is in your downloads: send it as the instructions said, or ');
      const retry = document.createElement('button');
      retry.type = 'button';
      retry.textContent = 'try again';
      retry.addEventListener('click', sendFile);
      endLine.append(retry, '. ');
      keep('save it again');
    } else {
      say(endStatus === 255 ? 'Stopped (^C): no file was written.'
                            : endStatus === 0 ? 'The program ended: no file was written.'
                                              : 'The program stopped on an error: no file was written.');
      for (const line of output) say(' ' + line);
    }
    say(' Reload the page to start again.');
    const code = document.createElement('span');
    code.className = 'status';
    code.textContent = ' Exit status ' + endStatus + '.';
    endLine.append(code);
    endLine.dataset.status = String(endStatus);
    if (delivery) endLine.dataset.sent = delivery.state;
    const next = endLine.querySelector('button, a');
    if (endFocused && next && (document.activeElement === document.body || endLine.contains(document.activeElement))) {
      next.focus();
      endFocused = false;
    }
  }

  return {
    stats,
    // The last frame's cells and cursor as base64.
    shownScreen() {
      const at = call('web_shown_screen');
      return btoa(String.fromCharCode(...HEAPU8.subarray(at, at + 4002)));
    },
    start(blinkOrigin, blinkPhaseMs, cursorPhaseMs) {
      origin = blinkOrigin;
      blinkPhase = blinkPhaseMs;
      cursorPhase = cursorPhaseMs;
    },
    // The hidden canvases' pixels drawn again onto the shown ones, for a
    // test that has drawn a pattern into them.
    repaint() { repaint(); },
    draw(heap, litPixels, litSpans, darkPixels, darkSpans, at, blinking) {
      const size = 720 * 400 * 4;
      if (!litImage) {
        litImage = new ImageData(new Uint8ClampedArray(heap.buffer, litPixels, size), 720, 400);
        darkImage = new ImageData(new Uint8ClampedArray(heap.buffer, darkPixels, size), 720, 400);
      }
      let cells = 0;
      for (let i = 0; i < litSpans.length; i += 3) {
        const row = litSpans[i], first = litSpans[i + 1], last = litSpans[i + 2];
        lit.putImageData(litImage, 0, 0, first * 9, row * 16, (last - first + 1) * 9, 16);
        cells += last - first + 1;
        stats.rows.add(row);
      }
      // The dark phase's pixels wait for the next task while no cell
      // blinks, so that they are not on the way to the frame shown (the
      // first frame's logo has no blinking cell); at once when one does.
      for (let i = 0; i < darkSpans.length; i += 3) {
        const row = darkSpans[i], was = darkPending[row];
        darkPending[row] = was ? [Math.min(was[0], darkSpans[i + 1]), Math.max(was[1], darkSpans[i + 2])]
                               : [darkSpans[i + 1], darkSpans[i + 2]];
      }
      if (blinking) putDark();
      else if (!darkTimer) darkTimer = setTimeout(putDark, 0);
      // Then onto the shown canvases, once all of each hidden one is drawn
      // (the browser copies a canvas drawn from after each change to it),
      // in one piece that holds all that changed: the rest of it is what
      // the shown canvas holds already. The dark phase's canvas is out of
      // sight while no cell blinks: what changed on it waits until one
      // does.
      for (const target of shown) {
        const spans = target === shown[0] ? litSpans : darkSpans, dirty = target.dirty;
        for (let i = 0; i < spans.length; i += 3) {
          dirty.top = Math.min(dirty.top, spans[i]);
          dirty.bottom = Math.max(dirty.bottom, spans[i]);
          dirty.first = Math.min(dirty.first, spans[i + 1]);
          dirty.last = Math.max(dirty.last, spans[i + 2]);
        }
        if (dirty.bottom < 0 || (target !== shown[0] && !blinking)) continue;
        const x = dirty.first * 9, y = dirty.top * 16;
        const width = (dirty.last - dirty.first + 1) * 9, height = (dirty.bottom - dirty.top + 1) * 16;
        // At one canvas pixel each the program's own pixels, which some
        // engines put much faster than they draw a canvas.
        if (drawnWidth === 720 && drawnHeight === 400)
          target.context.putImageData(target === shown[0] ? litImage : darkImage, 0, 0, x, y, width, height);
        else paint(target, x, y, width, height);
        clean(target);
      }
      if (at.x !== cursor.x || at.y !== cursor.y || at.colour !== cursor.colour) {
        Object.assign(cursor, at);
        placeCursor();
        keepCursorInSight();
      }
      if (!cursorBlink) cursorBlink = blink(cursorBox, [{ opacity: 1 }, { opacity: 0 }], 2 * cursorPhase);
      if (blinking && !darkBlink) darkBlink = blink(darkCanvas, [{ opacity: 0 }, { opacity: 1 }], 2 * blinkPhase);
      if (!blinking && darkBlink) {
        darkBlink.cancel();
        darkBlink = null;
      }
      stats.frames++;
      stats.cells += cells;
      stats.lastFrame = performance.now();
      if (!stats.firstFrame) stats.firstFrame = stats.lastFrame;
      if (stats.keyFrame < stats.keyAt) stats.keyFrame = stats.lastFrame;
    },
    // The screen's words, the current field's ("title, label: value"), its
    // name alone and its cells.
    texts(screen, field, name, cells) {
      canvas.setAttribute('aria-label', screen.replace(/[ \n]+/g, ' ').trim() || 'kyxapp');
      if (fieldMirror.textContent !== field) fieldMirror.textContent = field;
      if (typing.getAttribute('aria-label') !== (name || 'kyxapp')) typing.setAttribute('aria-label', name || 'kyxapp');
      fieldCells = cells;
      caption(screen, field, name);
    },
    beep() {
      try {
        audio = audio || new AudioContext();
        const tone = audio.createOscillator(), gain = audio.createGain();
        tone.frequency.value = 800;
        gain.gain.value = 0.1;
        tone.connect(gain).connect(audio.destination);
        tone.start();
        tone.stop(audio.currentTime + 0.1);
      } catch (e) { /* no sound on this device */ }
    },
    output(line) {
      line = line.replace(/\r$/, '');
      if (line) output.push(line);
    },
    fileChunk(bytes) { fileChunks.push(bytes); },
    // The file: sent to the group's inbox where the page names one, else
    // offered as a download, a link to its bytes clicked once; the end line
    // keeps one like it.
    offerFile(name) {
      const blob = new Blob(fileChunks.splice(0), { type: 'application/octet-stream' });
      file = { name, url: URL.createObjectURL(blob), blob };
      if (inbox) {
        delivery = {};
        sendFile();
      } else {
        download();
      }
    },
    wait(timeout) {
      return new Promise((resolve) => {
        const timer = timeout >= 0 ? setTimeout(() => { wake = null; resolve(); }, timeout) : 0;
        wake = () => { clearTimeout(timer); resolve(); };
        wakeSettled();
      });
    },
    // The run's end: the keys put away, and the end line.
    end(status) {
      ended = true;
      wakeSettled();
      note('');
      // The keys have nothing more to send: Tab goes from the screen to the links.
      for (const button of keys.querySelectorAll('button')) button.disabled = true;
      if (cursorBlink) cursorBlink.cancel();
      if (darkBlink) darkBlink.cancel();
      composingBox.style.display = 'none';
      if (document.activeElement === typing) typing.blur();
      endStatus = status;
      showEnd();
      fieldMirror.textContent = '';
      caption('', '', '');
      fit();
      return new Promise(() => {});
    },
  };
})();
