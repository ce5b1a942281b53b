// Quorvel: the analysis program, the shell of the suite. No arguments.
#include "analysis/gui/AnalysisProgram.h"

int main(int argc, char **argv)
{
    return quorvel::analysis::gui::AnalysisMain(argc, argv);
}
