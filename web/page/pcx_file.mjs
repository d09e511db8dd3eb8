// The page's reading of PCX files of the tool's kind, 1 plane of 8 bits,
// run-length coded: to show a drawing and its template as the tool reads
// them.  Touches no page: node tests import it as it is.

export const PCX_HEADER = 128;
export const PCX_TRAILER = 769;
export const MARKER = 12;

export function isPcx(bytes) {
    return bytes.length > PCX_HEADER && bytes[0] === 10;
}

// The pixels (palette indices, width x height) and the palette of a PCX file
// of the tool's kind, or null for any other.
export function decodePcx(bytes) {
    if (!isPcx(bytes) || bytes[2] !== 1 || bytes[3] !== 8 || bytes[65] !== 1 || bytes.length < PCX_HEADER + PCX_TRAILER) {
        return null;
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const width = view.getUint16(8, true) - view.getUint16(4, true) + 1;
    const height = view.getUint16(10, true) - view.getUint16(6, true) + 1;
    const stored = Math.max(view.getUint16(66, true), width);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        return null;
    }
    const pixels = new Uint8Array(width * height);
    const end = bytes.length - PCX_TRAILER;
    let at = PCX_HEADER;
    let rowsDecoded = 0;
    for (let y = 0, x = 0; y < height && at < end; ) {
        let count = 1;
        let value = bytes[at++];
        if (value >= 192) {
            count = value - 192;
            if (at >= end) {
                break;
            }
            value = bytes[at++];
        }
        for (; count > 0 && y < height; --count) {
            if (x < width) {
                pixels[(y * width) + x] = value;
            }
            if (++x === stored) {
                x = 0;
                ++y;
                rowsDecoded = y;
            }
        }
    }
    const hasPalette = bytes[end] === MARKER;
    const palette = hasPalette ? bytes.subarray(end + 1, end + PCX_TRAILER)
                               : Uint8Array.from({ length: 768 }, (_, i) => Math.floor(i / 3));
    return { width, height, pixels, palette, hasPalette, rowsDecoded };
}
