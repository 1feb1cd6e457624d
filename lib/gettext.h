// gettext: the catalogue lookup macros used for every translatable text.
#pragma once
#include <libintl.h>

#define _(msgid) gettext(msgid)
// Marks a text for the catalogue where it must be looked up later.
#define N_(msgid) msgid
