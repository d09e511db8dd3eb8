// The areas of a template as the page shows them: each one's size, where
// its number goes, and its colour.  Touches no page: node tests import it as
// it is.

// Each area's size and the point of it farthest from its edge (a two-pass
// 4-neighbour distance transform over the template): where its number goes.
export function areasOf(template) {
    const { width, height, pixels } = template;
    const distance = new Uint16Array(pixels.length);
    const far = 65535;
    for (let y = 0, i = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x, ++i) {
            const v = pixels[i];
            const inside = x > 0 && y > 0 && x < width - 1 && y < height - 1 && pixels[i - 1] === v &&
                           pixels[i + 1] === v && pixels[i - width] === v && pixels[i + width] === v;
            distance[i] = inside ? far : 1;
        }
    }
    for (let y = 1; y < height; ++y) {
        for (let x = 1, i = (y * width) + 1; x < width; ++x, ++i) {
            distance[i] = Math.min(distance[i], distance[i - 1] + 1, distance[i - width] + 1);
        }
    }
    for (let y = height - 2; y >= 0; --y) {
        for (let x = width - 2, i = (y * width) + x; x >= 0; --x, --i) {
            distance[i] = Math.min(distance[i], distance[i + 1] + 1, distance[i + width] + 1);
        }
    }
    const areas = new Map();
    for (let i = 0; i < pixels.length; ++i) {
        const number = pixels[i];
        if (number === 0) {
            continue;
        }
        let area = areas.get(number);
        if (area === undefined) {
            area = { number, pixels: 0, at: i, depth: -1 };
            areas.set(number, area);
        }
        ++area.pixels;
        if (distance[i] > area.depth) {
            area.depth = distance[i];
            area.at = i;
        }
    }
    return [...areas.values()].sort((a, b) => a.number - b.number);
}

export function colourOf(template, index) {
    const p = template.palette;
    return `rgb(${p[3 * index]}, ${p[(3 * index) + 1]}, ${p[(3 * index) + 2]})`;
}
