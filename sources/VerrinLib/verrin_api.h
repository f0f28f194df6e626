// What libVerrinLib.so exports: the classes and functions marked VERRIN_API. Everything else in
// the library is built with hidden visibility and stays private to it.
#pragma once

#define VERRIN_API __attribute__((visibility("default")))

// A member of an exported class that stays inside the library.
#define VERRIN_PRIVATE __attribute__((visibility("hidden")))
