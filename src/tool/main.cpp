#include "tool/run.h"

int main(int argc, char** argv)
{
    pcx_template_context* const context = pcx_template_context_new();
    const exit_status status = run_tool(context, argc, argv);
    // The context is left to the process's end, which gives back all it
    // mapped at once, where unmapping the canvas first would cost a small
    // drawing's run about 1 %.  Under the leak checker it is given back, so
    // that nothing is reported that the end would give back anyway.
#if defined(__SANITIZE_ADDRESS__)
    pcx_template_context_free(context);
#endif
    return static_cast<int>(status);
}
