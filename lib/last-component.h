// last-component: the base name of a file name, without copying it.
#pragma once

// The part of NAME after its last slash that is followed by something
// else: leading slashes are skipped, trailing ones stay.
char const *last_component(char const *name);
