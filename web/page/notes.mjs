// What happened, in people's words: the notes the page shows beside a
// drawing and its template.  Touches no page: node tests import it as it is.

import { OUTCOMES } from "../src/api.mjs";

// The biggest picture a template can have, which the library scales to.
export const FIT = { width: 1280, height: 800 };

const MODE_WORDS = {
    "as-they-are": (colours) => `Taken as it is: its ${colours} colour${colours === 1 ? "" : "s"}.`,
    "fewer-colours": () => "Taken with fewer colours: its colours brought down to 255.",
    "line-art": () => "Taken as line art: a scan or a photo of a drawing, ink on paper.",
};

// How much of the template shown is numbered areas, 0 to 1, from the
// areas' sizes (areasOf).
function coverOf(template, areas) {
    if (template === null) {
        return 0;
    }
    const covered = areas.reduce((sum, area) => sum + area.pixels, 0);
    return covered / Math.max(1, template.pixels.length);
}

// What the page says of a result: the drawing's reading (shownDrawing, as
// decodePcx gives it), its conversion, and why no template was made, or
// that the one made looks like a photo's (shownTemplate and its areas).
export function notesFor(result, shownTemplate, shownDrawing, areas) {
    const notes = [];
    if (shownDrawing && shownDrawing.rowsDecoded < shownDrawing.height) {
        notes.push(`This PCX file ends early: only ${shownDrawing.rowsDecoded} of its ${shownDrawing.height} rows are in it, and the rest show as colour 0.`);
    }
    if (shownDrawing && !shownDrawing.hasPalette) {
        notes.push("This PCX file has no 256-colour palette at its end: it is shown in greys, as the tool reads it.");
    }
    const conversion = result.conversion;
    if (conversion && conversion.width > 0 && result.original) {
        const percent = Math.round((100 * conversion.width) / result.original.width);
        if (conversion.width !== result.original.width) {
            notes.push(`Scaled to ${percent} % to fit ${FIT.width} x ${FIT.height}.`);
        }
    }
    if (conversion?.mode) {
        notes.push(MODE_WORDS[conversion.mode](conversion.colours));
    }
    switch (result.outcome) {
    case OUTCOMES.TOO_SMALL:
        notes.push("This file is too short to be a 256-colour PCX drawing.");
        break;
    case OUTCOMES.REFUSED:
        notes.push("This PCX file is not a drawing of 256 colours (1 plane of 8 bits).");
        break;
    case OUTCOMES.TOO_LARGE:
        notes.push(`This PCX drawing is larger than ${FIT.width} x ${FIT.height} pixels, the most a template can have.`);
        break;
    case OUTCOMES.BAD_AREA_COUNT: {
        const areas = result.summary.areas;
        notes.push(areas === 0
            ? "Nothing is drawn on this picture's background, so there is no area to number."
            : `This picture has ${areas >= 255 ? "255 or more" : areas} separate pieces; at most 64 can be numbered.`);
        break;
    }
    default:
        break;
    }
    if (result.outcome === OUTCOMES.MADE && result.summary.areas === 1 && coverOf(shownTemplate, areas) > 0.6) {
        notes.push("The template is one area covering most of the picture: this looks like a photo. " +
                   "Try taking it as line art.");
    }
    return notes.join(" ");
}
