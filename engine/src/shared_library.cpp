// The shared library's own translation unit: every exported entry point comes from the ffi area, linked
// whole.
