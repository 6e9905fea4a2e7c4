#include "units.h"

#include <cmath>
#include <QGuiApplication>
#include <QScreen>

namespace units {

double twipsPerPixel()
{
    double dpi = 96.0;
    if (auto *screen = QGuiApplication::primaryScreen()) {
        const double logical = screen->logicalDotsPerInchX();
        if (logical > 1.0)
            dpi = logical;
    }
    return 1440.0 / dpi;
}

int twipsToPixels(double twips) { return int(std::lround(twips / twipsPerPixel())); }

double pixelsToTwips(double pixels) { return pixels * twipsPerPixel(); }

} // namespace units
