// progname: the name under which the program reports itself.
#pragma once

extern char const *program_name;

// Records argv[0] as the program name; a null argv[0] aborts.
void set_program_name(char const *argv0);
