// What libVerrinLibImage.so exports: the classes and functions marked VERRIN_IMAGE_API.
// Everything else in the library is built with hidden visibility and stays private to it.
#pragma once

#define VERRIN_IMAGE_API __attribute__((visibility("default")))
