/*
 * Hands the command line to run_tool and returns its status.
 */
#include "tool/run.h"

int main(int argc, char** argv)
{
    return static_cast<int>(run_tool(argc, argv));
}
