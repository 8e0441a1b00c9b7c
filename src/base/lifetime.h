#pragma once
// ORVIK_LIFETIMEBOUND marks a parameter that the constructed object or the
// returned value goes on pointing into, so that a compiler which checks it
// (clang) warns where a temporary would be gone before its view is used.
// g++ has no such check; there it expands to nothing.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define ORVIK_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef ORVIK_LIFETIMEBOUND
#define ORVIK_LIFETIMEBOUND
#endif
