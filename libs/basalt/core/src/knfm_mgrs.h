// Grid references for the number formats: latitude and longitude (degrees,
// WGS 84) to a military grid reference such as "31NAA6602100000".
#pragma once

// Writes the reference with precision digits (0 to 5) per coordinate into
// text (at least 32 bytes): two-digit zone, band letter, two 100 km square
// letters, easting digits, northing digits. Returns 0, or nonzero for a
// precision outside 0..5 or a latitude outside -80..84 (the polar grids are
// not drawn).
int Convert_Geodetic_To_MGRS(double latitude, double longitude, int precision, char *text);
