// The page's half of the browser backend: the canvas, the keys, the text
// mirror, the download and the end line. The program calls in through
// Module.kyxPage (web_console.cpp); the page calls the program's exported
// functions with a key's name or pasted text in the program's input buffer.
Module['print'] = (line) => Module.kyxPage.output(line);
Module['printErr'] = () => {};
Module.kyxPage = (() => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const keys = document.getElementById('keys');
  const endLine = document.getElementById('end');
  const credit = document.getElementById('credit');
  const fieldMirror = document.getElementById('field');
  const typing = document.getElementById('typing');
  const encoder = new TextEncoder();
  let image = null, wake = null, ended = false, audio = null;
  const output = [], fileChunks = [];
  let file = null;  // the offered download: { name, url }
  // Figures the tests read: frames, rows and cells drawn, when the first
  // frame was drawn, the last one, and the first after the last key read.
  const stats = { frames: 0, cells: 0, rows: new Set(), lastFrame: 0, firstFrame: 0, keyAt: 0, keyFrame: 0 };

  // The largest whole scale of device pixels that fits, so that every VGA
  // pixel is the same square.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const below = keys.offsetHeight + endLine.offsetHeight + credit.offsetHeight + 24;
    const scale = Math.max(1, Math.floor(Math.min(window.innerWidth * ratio / 720,
                                                  (window.innerHeight - below) * ratio / 400)));
    canvas.style.width = (720 * scale / ratio) + 'px';
    canvas.style.height = (400 * scale / ratio) + 'px';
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

  // One key press; true when the program reads it.
  function press(key, modifiers) {
    if (ended || !Module['_web_key_press']) return false;
    put(key);
    const read = call('web_key_press', modifiers) !== 0;
    if (read) {
      stats.keyAt = performance.now();
      resume();
    }
    return read;
  }

  function paste(text) {
    if (ended || !Module['_web_paste']) return;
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
    if (e.isComposing || e.key === 'Process' || e.key === 'Unidentified' || e.key === 'Dead') return;
    if (press(e.key, modifiers(e))) {
      e.preventDefault();
    }
  }, true);
  document.addEventListener('paste', (e) => {
    e.preventDefault();
    paste(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
  });

  // The device's own keyboard types into a text area out of sight, which
  // holds one blank so that Backspace has something to take.
  function resetTyping() { typing.value = ' '; typing.setSelectionRange(1, 1); }
  typing.addEventListener('input', (e) => {
    if (e.inputType === 'deleteContentBackward') press('Backspace', 0);
    else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') press('Enter', 0);
    else if (e.data) for (const c of e.data) press(c === '\n' ? 'Enter' : c, 0);
    resetTyping();
  });

  // The key row: each button sends its PC key; pressing one keeps the focus
  // where it is, so that the device's keyboard stays up.
  for (const button of keys.querySelectorAll('button')) {
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      if (button.id === 'keyboard') {
        resetTyping();
        typing.focus();
      } else {
        press(button.dataset.key, 0);
      }
    });
  }
  document.addEventListener('click', (e) => {
    if (!e.target.closest('button, a') && document.activeElement !== typing) canvas.focus();
  });
  canvas.addEventListener('click', () => canvas.focus());
  window.addEventListener('resize', fit);
  fit();
  canvas.focus();

  return {
    stats,
    // The last frame's cells and cursor as base64, and the canvas's pixels.
    shownScreen() {
      const at = call('web_shown_screen');
      return btoa(String.fromCharCode(...HEAPU8.subarray(at, at + 4002)));
    },
    draw(heap, pixels, spans) {
      if (!image) image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, 720 * 400 * 4), 720, 400);
      let cells = 0;
      for (let i = 0; i < spans.length; i += 3) {
        const row = spans[i], first = spans[i + 1], last = spans[i + 2];
        context.putImageData(image, 0, 0, first * 9, row * 16, (last - first + 1) * 9, 16);
        cells += last - first + 1;
        stats.rows.add(row);
      }
      stats.frames++;
      stats.cells += cells;
      stats.lastFrame = performance.now();
      if (!stats.firstFrame) stats.firstFrame = stats.lastFrame;
      if (stats.keyFrame < stats.keyAt) stats.keyFrame = stats.lastFrame;
    },
    texts(screen, field) {
      canvas.setAttribute('aria-label', screen);
      if (fieldMirror.textContent !== field) fieldMirror.textContent = field;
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
    offerFile(name) {
      const url = URL.createObjectURL(new Blob(fileChunks.splice(0), { type: 'application/octet-stream' }));
      file = { name, url };
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
    },
    wait(timeout) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => { wake = null; resolve(); }, timeout);
        wake = () => { clearTimeout(timer); resolve(); };
      });
    },
    end(status) {
      ended = true;
      endLine.textContent = '';
      const say = (text) => endLine.append(text);
      if (status === 0 && file) {
        say('The application file ' + file.name + ' is in your downloads (');
        const again = document.createElement('a');
        again.href = file.url;
        again.download = file.name;
        again.textContent = 'save it again';
        endLine.append(again);
        say('). ');
      } else if (status === 255) {
        say('^C ');
      }
      for (const line of output) say(line + ' ');
      say('Exit status ' + status + '.');
      fieldMirror.textContent = '';
      fit();
      return new Promise(() => {});
    },
  };
})();
