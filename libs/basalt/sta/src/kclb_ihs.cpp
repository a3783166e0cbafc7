// The colour libraries' IHS conversions: thin wrappers over the pixel
// kernels' colour model, so the libraries and the kernels agree to the bit.
#include "kclb_ihs.h"

#include "kgda_colour_model.h"

extern "C" void kclb_RgbToIhs(double red, double green, double blue, double *intensity, double *hue,
                              double *saturation) {
  const kgda::colour::Ihs c = kgda::colour::RgbToIhs(red, green, blue);
  if (intensity) *intensity = c.intensity;
  if (hue) *hue = c.hue;
  if (saturation) *saturation = c.saturation;
}

extern "C" void kclb_IhsToRgb(double intensity, double hue, double saturation, double *red, double *green,
                              double *blue) {
  const kgda::colour::Rgb c = kgda::colour::IhsToRgb(intensity, hue, saturation, kgda::colour::HueAbove360::Reduced);
  if (red) *red = c.red;
  if (green) *green = c.green;
  if (blue) *blue = c.blue;
}
