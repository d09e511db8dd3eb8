#include "library/workspace.h"

#include <cstdlib>
#include <new>

template_workspace* workspace_new()
{
    // From the C library, aligned as the scratch line asks: the library takes
    // no memory through the C++ runtime, which it would then need loaded.  Default-initialised, not value-initialised:
    // the fill's stack and the scratch line are not cleared, as nothing reads
    // them before it writes them.
    static_assert(sizeof(template_workspace) % alignof(template_workspace) == 0);
    void* const memory = std::aligned_alloc(alignof(template_workspace), sizeof(template_workspace));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* const workspace = new (memory) template_workspace;
    if (!workspace->canvas.create()) {
        workspace_free(workspace);
        return nullptr;
    }
    return workspace;
}

void workspace_free(template_workspace* workspace)
{
    if (workspace != nullptr) {
        workspace->~template_workspace();
        std::free(workspace);
    }
}
