// What libTintwork.so exports: the classes and functions marked TINTWORK_API. Everything else in
// the library is built with hidden visibility and stays private to it.
#pragma once

#define TINTWORK_API __attribute__((visibility("default")))
