// xmalloc: allocation that never returns a null pointer for a non-zero size.
#pragma once
#include <cstddef>

void *xmalloc(size_t n);
// Room for N elements of S bytes; an overflowing product is exhaustion.
void *xnmalloc(size_t n, size_t s);
void *xrealloc(void *p, size_t n);
char *xcharalloc(size_t n);
