/* Makes the template of one file through the shared library and prints what
 * came of it, one line: the outcome, its exit status, the summary's numbers
 * and the template's length, then the message.  For the tests that make
 * memory run short in a process of its own. */
#include <stdio.h>
#include <stdlib.h>

#include "pcx_template.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    static uint8_t contents[1 << 20];
    const size_t length = file != NULL ? fread(contents, 1, sizeof contents, file) : 0;
    if (file == NULL || length == 0) {
        return 2;
    }
    fclose(file);
    pcx_template_summary summary;
    uint8_t* bytes = NULL;
    size_t made = 0;
    const pcx_template_outcome outcome = pcx_template_make(contents, (uint32_t)length, &summary, &bytes, &made);
    char message[256];
    pcx_template_message(outcome, &summary, message, sizeof message);
    printf("%d %d %d %d %d %d %zu\n%s", (int)outcome, pcx_template_exit_status(outcome), (int)summary.areas,
           (int)summary.first_row, (int)summary.last_row, (int)summary.background, made, message);
    pcx_template_free(bytes);
    return 0;
}
