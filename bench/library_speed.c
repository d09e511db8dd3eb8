/* One library call per picture, timed in memory.
 *
 *   library_speed FILE...
 *       for each file named, the median of many calls on one thread, in
 *       microseconds, and the templates a second that it makes (the native
 *       side of bench/web_speed.mjs, and the in-memory figures of
 *       bench/README.md);
 *   library_speed --threads N FILE...   (N a number, or "all")
 *       N threads at once, each making the templates of every file named,
 *       one after another, for two seconds: the templates a second of them
 *       all, and of one thread on average. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "pcx_template.h"

/* Loads every named file into memory before any clock is read, so disk time stays out of the
   figures. The loaded pictures then go to one of two measuring loops, which both do their work
   through the same make-and-free call. Threads share the pictures read-only and count in records
   of their own, which are added up only after joining. The picture bytes are freed once measuring
   has ended. */
struct picture {
    const char* name;
    unsigned char* bytes;
    long size;
};

/* Uses the monotonic clock, so setting the system's time cannot bend a measurement: 2 s and 500000
   ns give 2000500. */
static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ((double)t.tv_sec * 1e6) + ((double)t.tv_nsec / 1e3);
}

/* Compares instead of subtracting, since a difference cut to int would make 3.2 and 3.9 equal. */
static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

/* On success the caller owns the bytes; on failure the picture is left untouched. An empty file
   counts as a failure. */
static int read_picture(const char* path, struct picture* picture)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return -1;
    }
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        size = ftell(file);
    }
    unsigned char* bytes = size > 0 ? malloc((size_t)size) : NULL;
    /* The order matters: the null test guards the read, and the seek returns from the end, where
       measuring the size left the position. */
    const int read =
        bytes != NULL && fseek(file, 0, SEEK_SET) == 0 && fread(bytes, 1, (size_t)size, file) == (size_t)size;
    fclose(file);
    if (!read) {
        free(bytes);
        return -1;
    }
    /* The name points into the path, so it must not be freed and lives only as long as the path
       does. */
    const char* name = strrchr(path, '/');
    picture->name = name != NULL ? name + 1 : path;
    picture->bytes = bytes;
    picture->size = size;
    return 0;
}

/* Frees the template too, so the timings include its release. */
static void make_one(const struct picture* picture)
{
    uint8_t* made = NULL;
    size_t length = 0;
    pcx_template_make(picture->bytes, (uint32_t)picture->size, NULL, &made, &length);
    pcx_template_free(made);
}

static void one_thread(const struct picture* pictures, int count)
{
    enum { CALLS = 200 };
    static double times[CALLS];
    for (int i = 0; i < count; ++i) {
        for (int call = -5; call < CALLS; ++call) { /* five to warm up */
            const double start = now_us();
            make_one(&pictures[i]);
            const double took = now_us() - start;
            if (call >= 0) {
                times[call] = took;
            }
        }
        qsort(times, CALLS, sizeof times[0], by_value);
        /* The upper of the two middle values, index 100 of 200; a median of 250 gives 4000 a
           second. */
        const double median = times[CALLS / 2];
        printf("%s %.1f %.0f\n", pictures[i].name, median, 1e6 / median);
    }
}

struct worker {
    const struct picture* pictures;
    int count;
    double until;
    long made;
};

static void* work(void* argument)
{
    struct worker* worker = argument;
    /* The clock is checked only between whole passes, so a thread may overrun, but it makes every
       file equally often. */
    while (now_us() < worker->until) {
        for (int i = 0; i < worker->count; ++i) {
            make_one(&worker->pictures[i]);
            ++worker->made;
        }
    }
    return NULL;
}

static int many_threads(const struct picture* pictures, int count, int threads)
{
    enum { SECONDS = 2 };
    struct worker* workers = calloc((size_t)threads, sizeof *workers);
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    if (workers == NULL || ids == NULL) {
        return 2;
    }
    const double start = now_us();
    int started = 0;
    for (; started < threads; ++started) {
        workers[started] = (struct worker){pictures, count, start + (SECONDS * 1e6), 0};
        if (pthread_create(&ids[started], NULL, work, &workers[started]) != 0) {
            break;
        }
    }
    long made = 0;
    for (int i = 0; i < started; ++i) {
        pthread_join(ids[i], NULL);
        made += workers[i].made;
    }
    /* Taken after the last join, so overruns count in the time as well as in the templates. */
    const double seconds = (now_us() - start) / 1e6;
    printf("%d threads: %.0f templates a second, %.0f a thread\n", started, (double)made / seconds,
           (double)made / seconds / started);
    free(workers);
    free(ids);
    return started == threads ? 0 : 2;
}

int main(int argc, char** argv)
{
    int first = 1;
    int threads = 0;
    if (argc > 2 && strcmp(argv[1], "--threads") == 0) {
        threads = strcmp(argv[2], "all") == 0 ? (int)sysconf(_SC_NPROCESSORS_ONLN) : atoi(argv[2]);
        first = 3;
        if (threads < 1) {
            fprintf(stderr, "library_speed: --threads takes a number of threads, or all\n");
            return 2;
        }
    }
    const int count = argc - first;
    /* Asks for one element when no file is named, as calloc may return NULL for none, which would
       look like a lack of memory. */
    struct picture* pictures = calloc(count > 0 ? (size_t)count : 1, sizeof *pictures);
    if (pictures == NULL) {
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        if (read_picture(argv[first + i], &pictures[i]) != 0) {
            fprintf(stderr, "library_speed: cannot read %s\n", argv[first + i]);
            return 2;
        }
    }
    int status = 0;
    if (threads == 0) {
        one_thread(pictures, count);
    } else {
        status = many_threads(pictures, count, threads);
    }
    for (int i = 0; i < count; ++i) {
        free(pictures[i].bytes);
    }
    free(pictures);
    return status;
}
