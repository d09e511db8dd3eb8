// The template maker for JavaScript: a 256-colour PCX drawing in, its
// template out, as the pcx-template tool writes it; or a picture's RGBA
// pixels (an ImageData) in, its drawing and the drawing's template out.

export declare const VERSION: string;

export declare const OUTCOMES: Readonly<{
    MADE: 0;
    TOO_SMALL: 1;
    REFUSED: 2;
    TOO_LARGE: 3;
    NO_CANVAS: 4;
    NO_MEMORY: 5;
    BAD_AREA_COUNT: 6;
    INVALID_ARGUMENT: 7;
}>;

export type Outcome = (typeof OUTCOMES)[keyof typeof OUTCOMES];
export type OutcomeName = keyof typeof OUTCOMES;

export interface Summary {
    /** Areas found: 1 to 64 in a template; 0 or more than 64 refuse it. */
    areas: number;
    /** The first and last picture rows holding grown matter. */
    firstRow: number;
    lastRow: number;
    /** The background's palette index, or -1 for a picture without pixels. */
    background: number;
}

export interface TemplateResult {
    outcome: Outcome;
    outcomeName: OutcomeName;
    /** The pcx-template tool's exit status for this outcome. */
    exitStatus: number;
    /** Where the areas were numbered (made, too many or none, no memory); else null. */
    summary: Summary | null;
    /** The tool's summary line without its line end, or "". */
    summaryLine: string;
    /** The tool's message after the summary line, with its line ends, or "". */
    message: string;
    /** The template's PCX bytes, a Uint8Array of its own; null unless made. */
    template: Uint8Array | null;
}

/** How a picture's colours become a drawing's. */
export declare const MODES: Readonly<{ auto: 0; "as-they-are": 1; "fewer-colours": 2; "line-art": 3 }>;
/**
 * - "auto": as they are where the picture has at most 255 colours, line art
 *   where it looks like ink on paper, else fewer colours;
 * - "as-they-are": its own colours, at most 255, kept exactly;
 * - "fewer-colours": 255 colours by a median cut, pure black and small
 *   strong colours kept (colour artwork, anti-aliased outlines);
 * - "line-art": black ink on white paper (scans and photos of drawings).
 */
export type Mode = keyof typeof MODES;

export declare const DRAWING_OUTCOMES: Readonly<{
    MADE: 0;
    INVALID_ARGUMENT: 1;
    TOO_LARGE: 2;
    TOO_MANY_COLOURS: 3;
    NO_MEMORY: 4;
}>;
export type DrawingOutcome = (typeof DRAWING_OUTCOMES)[keyof typeof DRAWING_OUTCOMES];

/** A picture's pixels, 4 bytes each (RGBA), rows 4 * width bytes apart: an ImageData. */
export interface Pixels {
    data: Uint8ClampedArray | Uint8Array;
    width: number;
    height: number;
}

export interface PictureOptions {
    /** Default "auto". */
    mode?: Mode;
    /** Scale a picture larger than 1280 x 800 down to fit it (default true). */
    fit?: boolean;
}

/** What the conversion did. */
export interface Conversion {
    /** The mode taken ("auto" never, once made); null where nothing was made. */
    mode: Exclude<Mode, "auto"> | null;
    pictureWidth: number;
    pictureHeight: number;
    /** The drawing's size. */
    width: number;
    height: number;
    /** Palette entries the drawing uses, 1 to 255. */
    colours: number;
    /** width / pictureWidth: 1 when not scaled. */
    scale: number;
}

/** The drawing's, then its template's; the template's fields null (or "") where no drawing was made. */
export interface PictureResult extends Omit<TemplateResult, "outcome" | "outcomeName" | "exitStatus"> {
    outcome: Outcome | null;
    outcomeName: OutcomeName | null;
    exitStatus: number | null;
    drawingOutcome: DrawingOutcome;
    drawingOutcomeName: keyof typeof DRAWING_OUTCOMES;
    /** Why no drawing was made, in people's words, with its line end; or "". */
    drawingMessage: string;
    conversion: Conversion;
    /** The drawing's PCX bytes (what makeTemplate takes), or null. */
    drawing: Uint8Array | null;
}

export interface TemplateMaker {
    readonly version: string;
    makeTemplate(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): TemplateResult;
    /** Throws TypeError or RangeError for what is not a picture's pixels, or an unknown mode. */
    makeTemplateFromPixels(picture: Pixels, options?: PictureOptions): PictureResult;
}

/** Loads the WebAssembly module once (no network, no file). */
export default function loadPcxTemplate(): Promise<TemplateMaker>;

/** Loads the module where needed, then makes the template. */
export declare function makeTemplate(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<TemplateResult>;

/** Loads the module where needed, then makes the picture's drawing and its template. */
export declare function makeTemplateFromPixels(picture: Pixels, options?: PictureOptions): Promise<PictureResult>;
