'use strict';
// Text and names: how the page makes the elements it shows, decodes
// Shift_JIS and disk names as d88info does, escapes a path's invisible
// characters, and counts things in words.

const kKindNames = {
  program: 'program disk',
  campaign: 'campaign disk',
  mapCollection: 'map collection campaign disk',
};
const sjis = new TextDecoder('shift_jis');
const sjisCharacter = new TextDecoder('shift_jis', {fatal: true});

function element(name, text, className) {
  const node = document.createElement(name);
  if (text !== undefined) {
    node.textContent = text;
  }
  if (className) {
    node.className = className;
  }
  return node;
}

function decode(bytes) {
  return sjis.decode(new Uint8Array(bytes));
}

function hexByte(byte) {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

// What shiftJisCharacter gives for a character of the user-defined rows.
const kPrivateUse = Symbol('private use');

// One Shift_JIS character (one byte or two) as code page 932 decodes it,
// kPrivateUse, or null. The browser's decoder is the Encoding Standard's,
// which is code page 932 but for bytes that never get here (0x80, 0xA0,
// 0xFD to 0xFF: no character starts with them). The user-defined rows,
// lead bytes F0 to F9, both give as private-use code points: those carry
// no character that anyone else could read, so their bytes are shown.
function shiftJisCharacter(bytes) {
  let text;
  try {
    text = sjisCharacter.decode(bytes);
  } catch {
    return null;
  }
  if (text.length !== 1) {
    return null;
  }
  const code = text.codePointAt(0);
  return code >= 0xE000 && code <= 0xF8FF ? kPrivateUse : text;
}

const isLeadByte = (byte) => (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
const isHalfWidthKatakana = (byte) => byte >= 0xA1 && byte <= 0xDF;

// A disk's name as d88info shows it, from the name's bytes (hex): ASCII as
// it is, a backslash doubled, Shift_JIS characters decoded, and every
// other byte, control bytes too, as \xNN, so that the text tells the
// bytes. The module's C library knows no code page 932, so the name the
// module gives would show every byte from 0x80 up as \xNN.
function diskName(hex) {
  const bytes = Uint8Array.from(hex.match(/../g) || [], (pair) => parseInt(pair, 16));
  let text = '';
  let at = 0;
  while (at < bytes.length) {
    const byte = bytes[at];
    if (byte === 0x5C) {
      text += '\\\\';
      at += 1;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      text += String.fromCharCode(byte);
      at += 1;
      continue;
    }
    // A lead byte with no byte that may follow it fails to decode.
    let length = 0;
    if (isHalfWidthKatakana(byte)) {
      length = 1;
    } else if (isLeadByte(byte)) {
      length = 2;
    }
    const character = length === 0 ? null : shiftJisCharacter(bytes.subarray(at, at + length));
    if (character === kPrivateUse) {
      for (const part of bytes.subarray(at, at + length)) {
        text += hexByte(part);
      }
      at += length;
    } else if (character !== null) {
      text += character;
      at += length;
    } else {
      text += hexByte(byte);
      at += 1;
    }
  }
  return text;
}

// A file name as the page shows it: control characters (C0, DEL, C1), the
// bidirectional controls, which could hide or reorder the text around
// them, and the other characters that show no mark of their own (format
// characters, separators, default-ignorable code points, as the commands
// escape them: cmdline/shown_text.cpp), as visible escapes.
const kHiddenCharacters = new RegExp('[\\u0000-\\u001F\\u007F-\\u009F\\u00AD\\u034F' +
    '\\u0600-\\u0605\\u061C\\u06DD\\u070F\\u0890\\u0891\\u08E2\\u115F\\u1160\\u17B4\\u17B5' +
    '\\u180B-\\u180F\\u200B-\\u200F\\u2028-\\u202E\\u2060-\\u206F\\u3164\\uFE00-\\uFE0F\\uFEFF' +
    '\\uFFA0\\uFFF0-\\uFFFB\\u{110BD}\\u{110CD}\\u{13430}-\\u{1343F}\\u{1BCA0}-\\u{1BCA3}' +
    '\\u{1D173}-\\u{1D17A}\\u{E0000}-\\u{E0FFF}]', 'gu');

function shownPath(name) {
  return name.replace(kHiddenCharacters, (character) => {
    const code = character.codePointAt(0);
    const hex = code.toString(16).toUpperCase();
    return code < 0x80 ? hexByte(code) :
      code > 0xFFFF ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`;
  });
}

function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
}
