// c-strtod: floating-point numbers read with the "C" locale's conventions
// ("." as the decimal point), whatever the user's locale.
#pragma once

double c_strtod(char const *nptr, char **endptr);
