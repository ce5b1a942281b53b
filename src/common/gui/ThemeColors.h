#pragma once

#include <QColor>
#include <QtGlobal>

#include <array>

class QWidget;

namespace quorvel::common {

// The colours of one theme, C0 to C12, as TColor values: 0x00BBGGRR, or 0xFF000000 + a system colour index.
struct TThemeColors
{
    std::array<quint32, 13> C{};
};

// The colour of a TColor value; system colour entries take the matching colour of the platform palette.
QColor TColorToQColor(quint32 color);

// [THEMES] of Quorvel.ini: iniGet (default 0) and iniQuorvelRThemesNum (default 1).
void ReadThemeSettings(int &iniGet, int &themeNumber);
// Copies theme 1 or 2 into the record; any other number leaves it as it was.
void GetThemeColors(int theme, TThemeColors &colours);
// Recolours the widget and its children with the theme chosen in Quorvel.ini ([THEMES] iniQuorvelRThemesNum
// when iniGet is set) or else with the default theme; themes other than 1 and 2 change nothing. Text drawn
// on the background takes C11, or C1 where C11 equals the background (theme 1), so that it stays readable.
void ApplyThemeColors(QWidget *control, int defaultTheme);

}  // namespace quorvel::common
