// A private X display for the window: Xvfb picks a free display number and keeps its screen
// in a file (XWD format), which screenshot() turns into a PNG.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { tempDir } from './harness.mjs';

export const SCREEN = { width: 1600, height: 1000 };

export async function startXvfb() {
  const fbdir = tempDir('kw-xvfb-');
  const child = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-fbdir', fbdir, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const number = await new Promise((resolve, reject) => {
    let out = '';
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    child.on('exit', (code) => reject(new Error(`Xvfb exited ${code}: ${errors}`)));
  });
  return {
    display: `:${number}`,
    screenFile: path.join(fbdir, 'Xvfb_screen0'),
    stop() {
      child.kill('SIGTERM');
    },
  };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

// The PNG of an XWD image of 24-bit colour in 32-bit pixels, as Xvfb writes its screen.
function xwdToPng(xwd) {
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height] = [field(0), field(4), field(5)];
  const [lsbFirst, bitsPerPixel, bytesPerLine, ncolors] = [field(7) === 0, field(11), field(12), field(19)];
  if (bitsPerPixel !== 32) throw new Error(`unexpected ${bitsPerPixel} bits per pixel`);
  const masks = [field(14), field(15), field(16)];
  const shifts = masks.map((m) => Math.log2(m & -m));
  const start = headerSize + ncolors * 12;
  const raw = Buffer.alloc(height * (1 + width * 3));
  const colours = new Set();
  for (let y = 0; y < height; y++) {
    const row = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = lsbFirst ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
      colours.add(pixel);
      for (let c = 0; c < 3; c++) raw[row + 1 + x * 3 + c] = (pixel & masks[c]) >>> shifts[c];
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8 bits per channel, RGB
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const png = Buffer.concat([
    signature,
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return { png, colours: colours.size };
}

// Writes the display's screen to `file` as a PNG and answers how many distinct colours it has.
export function screenshot(xvfb, file) {
  const { png, colours } = xwdToPng(fs.readFileSync(xvfb.screenFile));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, png);
  return colours;
}

// Gives the keyboard focus to window `id` of `display` once the window can take it: a dialog is
// listed a moment before it is shown, and X refuses the focus to a window not yet shown.
export async function focusWindow(display, id) {
  for (let i = 0; ; i += 1) {
    try {
      execFileSync('xdotool', ['windowfocus', '--sync', String(id)], {
        env: { ...process.env, DISPLAY: display },
        stdio: 'pipe',
      });
      return;
    } catch (error) {
      if (i >= 100) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
