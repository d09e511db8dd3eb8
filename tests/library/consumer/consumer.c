/* Makes the template of a PCX file through the installed library and writes
 * it to another file, as a C program of a library user would:
 *     consumer drawing.pcx template.pcx
 * Prints the summary's numbers; the exit status is the tool's.  It makes a
 * drawing of a few pixels first, through the calls for pictures, and the
 * template once more on a context of its own, which must give the same. */
#include <pcx_template.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: consumer drawing.pcx template.pcx\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        return 2;
    }
    static uint8_t drawing[4 << 20];
    const size_t length = fread(drawing, 1, sizeof drawing, in);
    fclose(in);

    static const uint8_t pixels[2 * 2 * 4] = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0};
    const pcx_template_picture picture = {pixels, 2, 2, 8};
    pcx_template_drawing_record record;
    uint8_t* picture_drawing = NULL;
    size_t picture_drawing_length = 0;
    if (pcx_template_drawing_from_pixels(&picture, NULL, &record, &picture_drawing, &picture_drawing_length) !=
            PCX_TEMPLATE_DRAWING_MADE ||
        record.mode != PCX_TEMPLATE_AS_THEY_ARE || record.colours != 2 || picture_drawing_length < 897 ||
        pcx_template_drawing_message(PCX_TEMPLATE_DRAWING_NO_MEMORY, NULL, 0) <= 0) {
        fprintf(stderr, "consumer: no drawing of four pixels\n");
        return 2;
    }
    pcx_template_free(picture_drawing);

    pcx_template_summary summary;
    uint8_t* template_bytes = NULL;
    size_t template_length = 0;
    const pcx_template_outcome outcome =
        pcx_template_make(drawing, (uint32_t)length, &summary, &template_bytes, &template_length);
    printf("%d areas, rows %d-%d, background %d\n", (int)summary.areas, (int)summary.first_row, (int)summary.last_row,
           (int)summary.background);
    pcx_template_context* const context = pcx_template_context_new();
    uint8_t* again = NULL;
    size_t again_length = 0;
    if (context == NULL ||
        pcx_template_make_with(context, drawing, (uint32_t)length, NULL, &again, &again_length) != outcome ||
        again_length != template_length || (again_length > 0 && memcmp(again, template_bytes, again_length) != 0)) {
        fprintf(stderr, "consumer: a context of its own gives another template\n");
        return 2;
    }
    pcx_template_free(again);
    pcx_template_context_free(context);
    if (outcome == PCX_TEMPLATE_MADE) {
        FILE* out = fopen(argv[2], "wb");
        if (out == NULL || fwrite(template_bytes, 1, template_length, out) != template_length || fclose(out) != 0) {
            return 2;
        }
    }
    pcx_template_free(template_bytes);
    return pcx_template_exit_status(outcome);
}
