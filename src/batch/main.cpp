#include <cstdio>
#include <new>

#include "batch/batch_run.h"

int main(int argc, char** argv)
{
    // Memory may run out before any drawing is begun (the names read, the
    // list's decisions): no drawing is then made, and the batch fails saying
    // why.  Once the pool runs, every drawing's own work takes its failure.
    try {
        return static_cast<int>(run_batch_program(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: no memory\n", argc > 0 ? argv[0] : "pcx-template-batch");
        return static_cast<int>(batch_status::some_failed);
    }
}
