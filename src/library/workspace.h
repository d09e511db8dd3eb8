// Everything making a template works with, in one object: the canvas with its
// spare room, the fill's stack, the pieces' table and the growth's scratch
// line.  Made once (the only step of making a template, bar the template's
// own bytes, that can fail for want of memory) and lent to one template at a
// time, each given what it would be given on a workspace of its own.
#pragma once

#include <memory>

#include "areas/area_detection.h"
#include "image/canvas.h"

// The C face hands a workspace to its callers as their context: the one type
// has both names.
struct pcx_template_context {
    canvas_block canvas;
    area_scratch areas;
};
using template_workspace = pcx_template_context;

// A workspace with its canvas created, from the C library's heap; nullptr when the memory
// cannot be had.  Given back by workspace_free.
template_workspace* workspace_new();
void workspace_free(template_workspace* workspace);  // nullptr is allowed

struct workspace_deleter {
    void operator()(template_workspace* workspace) const { workspace_free(workspace); }
};
using owned_workspace = std::unique_ptr<template_workspace, workspace_deleter>;
