// Pictures of an X window as the X server holds them, taken with xwd (x11-apps) and read here: the tests look
// at the colours a person would see, not at what the page says about itself.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

const execFileAsync = promisify(execFile);

// xwd's file header: 25 unsigned 32-bit fields, always most significant byte first, then the window's name;
// then `ncolors` colour entries of 12 bytes, then the pixels in the image's own byte order.
const headerFields = [
    'headerSize', 'fileVersion', 'pixmapFormat', 'pixmapDepth', 'width', 'height', 'xOffset', 'byteOrder',
    'bitmapUnit', 'bitmapBitOrder', 'bitmapPad', 'bitsPerPixel', 'bytesPerLine', 'visualClass', 'redMask',
    'greenMask', 'blueMask', 'bitsPerRgb', 'colormapEntries', 'ncolors', 'windowWidth', 'windowHeight',
    'windowX', 'windowY', 'windowBorderWidth',
];
const zPixmap = 2;
const trueColor = 4;
const lsbFirst = 0;

const maskShift = (mask) => {
    let shift = 0;
    while (mask !== 0 && (mask & 1) === 0) {
        mask >>>= 1;
        shift += 1;
    }
    return shift;
};

// Reads an xwd file of a 24- or 32-bit true-colour window; anything else is refused rather than misread.
export function readXwd(bytes) {
    const header = {};
    headerFields.forEach((name, index) => {
        header[name] = bytes.readUInt32BE(index * 4);
    });
    if (header.fileVersion !== 7 || header.pixmapFormat !== zPixmap || header.visualClass !== trueColor ||
        header.bitsPerPixel !== 32)
        throw new Error(`unsupported xwd picture: ${JSON.stringify(header)}`);
    const start = header.headerSize + header.ncolors * 12;
    const { width, height, bytesPerLine } = header;
    if (bytes.length < start + bytesPerLine * height)
        throw new Error('truncated xwd picture');
    const channels = [header.redMask, header.greenMask, header.blueMask].map((mask) => [mask, maskShift(mask)]);
    const pixel = (x, y) => {
        const offset = start + y * bytesPerLine + x * 4;
        const value = header.byteOrder === lsbFirst ? bytes.readUInt32LE(offset) : bytes.readUInt32BE(offset);
        return channels.map(([mask, shift]) => ((value & mask) >>> shift) & 0xff);
    };
    // Every pixel's colour in one buffer, three bytes each, so that two pictures can be compared at once.
    const rgb = () => {
        const out = Buffer.alloc(width * height * 3);
        for (let y = 0; y < height; y += 1) {
            for (let x = 0; x < width; x += 1)
                out.set(pixel(x, y), (y * width + x) * 3);
        }
        return out;
    };
    return { width, height, pixel, rgb };
}

// The picture of the window `id` ("0x…") right now.
export async function windowPicture(id) {
    const { stdout } = await execFileAsync('xwd', ['-id', id, '-silent'], {
        encoding: 'buffer',
        maxBuffer: 64 * 1024 * 1024,
    });
    return readXwd(stdout);
}

export const hex = ([red, green, blue]) =>
    `#${[red, green, blue].map((channel) => channel.toString(16).padStart(2, '0')).join('')}`;

// How many of the picture's pixels have each colour, most frequent first.
export function colourCounts(picture) {
    const counts = new Map();
    for (let y = 0; y < picture.height; y += 1) {
        for (let x = 0; x < picture.width; x += 1) {
            const colour = hex(picture.pixel(x, y));
            counts.set(colour, (counts.get(colour) ?? 0) + 1);
        }
    }
    return [...counts.entries()].sort((a, b) => b[1] - a[1]);
}

// The picture as PNG bytes (8-bit RGB, no filter), for looking at what a test or a measurement saw.
export function pngOf(picture) {
    const { width, height } = picture;
    const rgb = picture.rgb();
    const raw = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; y += 1)
        rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
    const crcTable = Array.from({ length: 256 }, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; k += 1)
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const crc = (bytes) => {
        let c = 0xffffffff;
        for (const byte of bytes)
            c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    };
    const chunk = (type, data) => {
        const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
        const length = Buffer.alloc(4);
        length.writeUInt32BE(data.length);
        const check = Buffer.alloc(4);
        check.writeUInt32BE(crc(body));
        return Buffer.concat([length, body, check]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk('IHDR', header),
        chunk('IDAT', zlib.deflateSync(raw)),
        chunk('IEND', Buffer.alloc(0)),
    ]);
}
