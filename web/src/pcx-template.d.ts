// The template maker for JavaScript: a 256-colour PCX drawing in, its
// template out, as the pcx-template tool writes it.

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

export interface TemplateMaker {
    readonly version: string;
    makeTemplate(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): TemplateResult;
}

/** Loads the WebAssembly module once (no network, no file). */
export default function loadPcxTemplate(): Promise<TemplateMaker>;

/** Loads the module where needed, then makes the template. */
export declare function makeTemplate(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<TemplateResult>;
