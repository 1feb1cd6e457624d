// xalloc-die: the end of the program when memory is exhausted.
#pragma once

[[noreturn]] void xalloc_die();
