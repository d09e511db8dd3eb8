/* One library call per picture, timed in memory: for each file named, the
 * median of many calls on one thread, in microseconds, and the templates a
 * second that it makes.  library_speed FILE...  (the native side of
 * bench/web_speed.mjs, and the in-memory figures of bench/README.md). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pcx_template.h"

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ((double)t.tv_sec * 1e6) + ((double)t.tv_nsec / 1e3);
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    enum { CALLS = 200 };
    static double times[CALLS];
    for (int i = 1; i < argc; ++i) {
        FILE* file = fopen(argv[i], "rb");
        if (file == NULL || fseek(file, 0, SEEK_END) != 0) {
            return 2;
        }
        const long size = ftell(file);
        unsigned char* bytes = malloc((size_t)size);
        if (bytes == NULL || fseek(file, 0, SEEK_SET) != 0 || fread(bytes, 1, (size_t)size, file) != (size_t)size) {
            return 2;
        }
        fclose(file);
        for (int call = -5; call < CALLS; ++call) { /* five to warm up */
            uint8_t* made = NULL;
            size_t length = 0;
            const double start = now_us();
            pcx_template_make(bytes, (uint32_t)size, NULL, &made, &length);
            const double took = now_us() - start;
            pcx_template_free(made);
            if (call >= 0) {
                times[call] = took;
            }
        }
        qsort(times, CALLS, sizeof times[0], by_value);
        const double median = times[CALLS / 2];
        const char* name = strrchr(argv[i], '/');
        printf("%s %.1f %.0f\n", name != NULL ? name + 1 : argv[i], median, 1e6 / median);
        free(bytes);
    }
    return 0;
}
