// Scaling of the communication manager's windows from their design screen (1920 x 1080 at 96 pixels per
// inch) to the actual screen: the size arithmetic, kept apart from the widgets so it runs without a screen.
#pragma once

#include <QtGlobal>

#include <optional>

namespace quorvel::acquisition {

struct TScreenMetrics
{
    int width = 1920;
    int height = 1080;
    int dpi = 96;
    // The design screen: nothing is scaled.
    bool IsDesign() const { return width == 1920 && height == 1080 && dpi == 96; }
};

// Rounds to the nearest integer, a half to the even neighbour.
int Nearest(double x);

// Outcome of scaling a form. `controlFactor` is set when its controls are to go through the control scaling;
// `proportional` is the ratio (numerator over 1080) of the proportional scaling of the form's controls.
struct TFormScaleResult
{
    int width = 0;
    int height = 0;
    double k = 1;
    std::optional<double> controlFactor;
    std::optional<int> proportional;
};

// A top-level form: on the design screen k keeps `lastK` and nothing changes.
TFormScaleResult ScaleFormSize(const TScreenMetrics &screen, int width, int height, double lastK);
// An embedded form, with the factor of its top-level form.
TFormScaleResult ScaleChildFormSize(const TScreenMetrics &screen, int width, int height, double factor);

struct TControlGeometry
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int fontHeight = 0;
};
// One control; the factor its owned controls get goes to `childFactor`. A font whose height divided by the
// density factor rounds to 0 keeps its height.
TControlGeometry ScaleControlGeometry(const TScreenMetrics &screen, const TControlGeometry &control, double factor,
                                      double *childFactor = nullptr);

}  // namespace quorvel::acquisition
