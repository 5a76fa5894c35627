// Carries the precompiled runtime headers that every service's generated sources reuse
// (codegen.cmake: skelvane_generated_pch).
