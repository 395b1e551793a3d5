// Test-only seam of the capture graph: lets a test put its own windowless control in
// front of the renderer's, for what the platform's control cannot do.
#pragma once

struct IVMRWindowlessControl9;

namespace vornis::capture_graph::testing {

// Receives the renderer's control and returns the one the graph keeps, with a
// reference of its own. Null restores the renderer's control.
using WindowlessWrapper = IVMRWindowlessControl9* (*)(IVMRWindowlessControl9* renderers);
void SetWindowlessWrapper(WindowlessWrapper wrapper);

// Filters in the graph now; -1 without a graph.
int FilterCount();

}  // namespace vornis::capture_graph::testing
