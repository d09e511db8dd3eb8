/* Makes the template of one file through the library and prints what came
 * of it, one line: the outcome, its exit status, the summary's numbers and
 * the template's length, then the message; with a second argument, writes
 * the template's bytes there.  With --context first, the template is made on
 * a context of the program's own.  For the tests that make memory run short
 * in a process of its own, and that hold one build of the library to
 * another. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pcx_template.h"

int main(int argc, char** argv)
{
    const int own_context = argc > 1 && strcmp(argv[1], "--context") == 0;
    if (own_context) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        return 2;
    }
    const long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    uint8_t* contents = size > 0 ? malloc((size_t)size) : NULL;
    const int read =
        contents != NULL && fseek(file, 0, SEEK_SET) == 0 && fread(contents, 1, (size_t)size, file) == (size_t)size;
    fclose(file);
    if (!read) {
        free(contents);
        return 2;
    }
    pcx_template_summary summary;
    uint8_t* bytes = NULL;
    size_t made = 0;
    pcx_template_context* const context = own_context ? pcx_template_context_new() : NULL;
    const pcx_template_outcome outcome =
        own_context ? pcx_template_make_with(context, contents, (uint32_t)size, &summary, &bytes, &made)
                    : pcx_template_make(contents, (uint32_t)size, &summary, &bytes, &made);
    pcx_template_context_free(context);
    char message[256];
    pcx_template_message(outcome, &summary, message, sizeof message);
    printf("%d %d %d %d %d %d %zu\n%s", (int)outcome, pcx_template_exit_status(outcome), (int)summary.areas,
           (int)summary.first_row, (int)summary.last_row, (int)summary.background, made, message);
    if (argc == 3) {
        FILE* out = fopen(argv[2], "wb");
        if (out == NULL || (made > 0 && fwrite(bytes, 1, made, out) != made) || fclose(out) != 0) {
            return 2;
        }
    }
    pcx_template_free(bytes);
    free(contents);
    return 0;
}
