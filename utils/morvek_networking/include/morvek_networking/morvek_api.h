// What libmorvek_networking.so exports: the classes and functions marked MORVEK_API. The rest of
// the library is built with hidden visibility and stays private to it.
#pragma once

#define MORVEK_API __attribute__((visibility("default")))
