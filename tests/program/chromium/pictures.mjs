// Screenshots as colours: reading the PNG files that WebDriver hands back, and comparing two pictures of the
// same view pixel by pixel.

import zlib from 'node:zlib';

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
// Channels per pixel of each colour type: grey, RGB, grey with alpha, RGBA.
const channelsOf = { 0: 1, 2: 3, 4: 2, 6: 4 };

const paeth = (left, up, upLeft) => {
    const estimate = left + up - upLeft;
    const toLeft = Math.abs(estimate - left);
    const toUp = Math.abs(estimate - up);
    const toUpLeft = Math.abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
};

// Reads an 8-bit, non-interlaced grey or true-colour PNG (what browsers' screenshots are) into its RGB colours;
// anything else is refused rather than misread. Alpha is dropped: a screenshot of a page is opaque.
export function readPng(bytes) {
    if (!bytes.subarray(0, 8).equals(signature))
        throw new Error('not a PNG picture');
    let offset = 8;
    let header = null;
    const data = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const type = bytes.toString('latin1', offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            header = {
                width: body.readUInt32BE(0),
                height: body.readUInt32BE(4),
                depth: body[8],
                colourType: body[9],
                interlace: body[12],
            };
        } else if (type === 'IDAT') {
            data.push(body);
        } else if (type === 'IEND') {
            break;
        }
        offset += 12 + length;
    }
    const channels = channelsOf[header?.colourType];
    if (!header || header.depth !== 8 || !channels || header.interlace !== 0)
        throw new Error(`unsupported PNG picture: ${JSON.stringify(header)}`);
    const { width, height } = header;
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y += 1) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x += 1) {
            const at = y * stride + x;
            const left = x >= channels ? rows[at - channels] : 0;
            const up = y > 0 ? rows[at - stride] : 0;
            const upLeft = x >= channels && y > 0 ? rows[at - stride - channels] : 0;
            const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
            if (predictor === undefined)
                throw new Error(`unknown PNG filter ${filter}`);
            rows[at] = (line[x] + predictor) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let pixel = 0; pixel < width * height; pixel += 1) {
        const from = pixel * channels;
        if (channels <= 2)
            rgb.fill(rows[from], pixel * 3, pixel * 3 + 3);
        else
            rows.copy(rgb, pixel * 3, from, from + 3);
    }
    return { width, height, rgb: () => rgb };
}

// The pixels of either picture that have no counterpart in the other: no pixel within `reach` pixels of the
// same place whose colour is within `threshold` in every channel. The reach lets a glyph's edge that one engine
// draws a pixel or two off still find its match, so that what remains is what one engine drew and the other did
// not. Returns their share of the picture, with a picture of them for a person: the first picture faded, the
// differing pixels in magenta.
export function difference(first, second, { threshold, reach }) {
    if (first.width !== second.width || first.height !== second.height)
        throw new Error(`pictures of different sizes: ${first.width}×${first.height} and ${second.width}×${second.height}`);
    const { width, height } = first;
    const a = first.rgb();
    const b = second.rgb();
    const unmatched = (from, to, x, y) => {
        const at = (y * width + x) * 3;
        for (let near = Math.max(0, y - reach); near <= Math.min(height - 1, y + reach); near += 1) {
            for (let across = Math.max(0, x - reach); across <= Math.min(width - 1, x + reach); across += 1) {
                const other = (near * width + across) * 3;
                if (Math.abs(from[at] - to[other]) <= threshold && Math.abs(from[at + 1] - to[other + 1]) <= threshold &&
                    Math.abs(from[at + 2] - to[other + 2]) <= threshold)
                    return false;
            }
        }
        return true;
    };
    const marked = Buffer.alloc(a.length);
    let differing = 0;
    for (let y = 0; y < height; y += 1) {
        for (let x = 0; x < width; x += 1) {
            const at = (y * width + x) * 3;
            if (unmatched(a, b, x, y) || unmatched(b, a, x, y)) {
                differing += 1;
                marked.set([255, 0, 255], at);
            } else {
                marked.fill(Math.round((a[at] + a[at + 1] + a[at + 2]) / 9 + 170), at, at + 3);
            }
        }
    }
    return {
        fraction: differing / (width * height),
        picture: { width, height, rgb: () => marked },
    };
}
