#pragma once
// Twips (1/1440 inch) for the main window and the settings file, pixels elsewhere.

namespace units {

// Twips per pixel of the primary screen: 1440 / logical dpi (15 at 96 dpi).
double twipsPerPixel();

int twipsToPixels(double twips);
double pixelsToTwips(double pixels);

} // namespace units
