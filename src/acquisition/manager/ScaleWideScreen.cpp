/*
 * Converts form and control sizes from the design screen to the actual one by pure arithmetic,
 * without shared state. ScaleFormSize yields the factor that callers pass on to ScaleChildFormSize
 * and ScaleControlGeometry. Products are widened to qint64 and divided as integers, so the
 * fraction is dropped before the density factor applies.
 */
#include "acquisition/manager/ScaleWideScreen.h"

#include <cmath>

namespace quorvel::acquisition {

namespace {

constexpr int kDesignWidth = 1920;
constexpr int kDesignHeight = 1080;
constexpr double kDesignDpi = 96;
constexpr double kDensityThreshold = 1.6;
constexpr double kWidthCorrection = 0.84;
constexpr double kControlFactor = 0.8;
constexpr double kBottomMargin = 15;

}  // namespace

int Nearest(double x)
{
    const double r = std::round(x);
    // Exact halves go through the half value: 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 *
    // round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return int(2 * std::round(x / 2));
    return int(r);
}

TFormScaleResult ScaleFormSize(const TScreenMetrics &screen, int width, int height, double lastK)
{
    TFormScaleResult r{width, height, lastK, {}, {}};
    if (screen.IsDesign())
        return r;
    r.k = 1;
    if (screen.dpi != int(kDesignDpi)) {
        const double f = screen.dpi / kDesignDpi;
        const double c = f > kDensityThreshold ? kWidthCorrection : 1;
        r.height = Nearest(double(qint64(screen.height) * height / kDesignHeight) * f);
        r.width = Nearest(double(qint64(screen.width) * width / kDesignWidth) * f);
        int s = screen.height;
        // At 2560 x 1440 and 144 dpi a design height of 800 becomes 1066 * 1.5 = 1599, above 1440
        // - 22.5. It is cut to 1440 - 22 = 1418, k is about 0.887 and the proportional numerator
        // is 1277.
        if (r.height > screen.height - f * kBottomMargin) {
            const int m = Nearest(f * kBottomMargin);
            r.k = double(screen.height - m) / r.height;
            r.height = screen.height - m;
            r.width = Nearest(r.width * r.k * c);
            r.controlFactor = r.k;
            s = Nearest(screen.height * r.k);
        }
        r.proportional = s;
    }
    return r;
}

TFormScaleResult ScaleChildFormSize(const TScreenMetrics &screen, int width, int height, double factor)
{
    TFormScaleResult r{width, height, factor, {}, {}};
    if (screen.IsDesign() || screen.dpi == int(kDesignDpi))
        return r;
    const double f = screen.dpi / kDesignDpi;
    r.height = Nearest(double(qint64(screen.height) * height / kDesignHeight) * f);
    r.width = Nearest(double(qint64(screen.width) * width / kDesignWidth) * f);
    r.height = Nearest(r.height * factor);
    r.width = Nearest(r.width * factor);
    r.controlFactor = factor;
    r.proportional = Nearest(screen.height * factor);
    return r;
}

TControlGeometry ScaleControlGeometry(const TScreenMetrics &screen, const TControlGeometry &control, double factor,
                                      double *childFactor)
{
    // Written before the early return, so the caller's factor is set on the design screen too.
    if (childFactor)
        *childFactor = factor;
    if (screen.IsDesign())
        return control;
    const double x = screen.dpi / kDesignDpi;
    const double g = x > kDensityThreshold ? kControlFactor : factor;
    if (childFactor)
        *childFactor = g;
    const qint64 h = screen.height;
    const qint64 w = screen.width;
    TControlGeometry r;
    r.top = Nearest(double(control.top * h / kDesignHeight) * g);
    r.left = Nearest(double(control.left * w / kDesignWidth) * g);
    r.height = Nearest(double(control.height * h / kDesignHeight) * g);
    r.width = Nearest(double(control.width * w / kDesignWidth) * g);
    r.fontHeight = control.fontHeight;
    // The quotient below is whole: height -12 at density 2 gives t = -6, then 2 * -12 * 0.8,
    // rounded to -19.
    const int t = Nearest(control.fontHeight / x);
    if (t != 0)
        r.fontHeight = Nearest(double(control.fontHeight / t) * control.fontHeight * g);
    return r;
}

}  // namespace quorvel::acquisition
