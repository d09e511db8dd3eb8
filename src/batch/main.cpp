/*
 * Hands over the command line and returns the run's status.
 */
#include "batch/batch_run.h"

int main(int argc, char** argv)
{
    return static_cast<int>(run_batch_program(argc, argv));
}
