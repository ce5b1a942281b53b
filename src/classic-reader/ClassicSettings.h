// Settings of the classic reader: its settings file QuorvelRDS.ini (and the parameter files of the
// automatic mode, which have the same form), the serial read time-outs and the connection summary. The
// values live in the read-out context: its settings record, the RDT mode and the KPRG flag.
#pragma once

#include "readout/ReadoutContext.h"

#include <QString>

namespace quorvel::classic_reader {

using readout::ReadoutContext;

// QuorvelRDS.ini of the program folder (ctx.gst_Path).
QString RdsIniPath(const ReadoutContext &ctx);
// Quorvel.ini of the program folder.
QString QuorvelIniPath(const ReadoutContext &ctx);

// Every key of the settings file into the context; missing keys give their defaults. Throws
// common::ConversionError when MARK is not hexadecimal.
void ReadIni_(ReadoutContext &ctx, const QString &fileName);
// Writes the settings the dialogs edit back into the file (keys without a dialog are left alone).
void WriteIni_(const ReadoutContext &ctx, const QString &fileName);
// The serial read time-outs of section [Connect].
void ReadIni_COM_TO(ReadoutContext &ctx, const QString &fileName);
// The start-up load: the time-outs and the settings of QuorvelRDS.ini and the folders of Quorvel.ini,
// all of the program folder, then the modem type of modem.ops ("Default" for an empty type).
void LoadAllSettings(ReadoutContext &ctx);

// The connection summary of the status bar: "Lis200 WiFi,IP:<address>, Порт <port>" over TCP, else
// "Lis200,Com<n>," and the part of INITCOM before ",BIN".
QString CreateComSettings(const comm::TSettings &s, bool useTcp);

// The log file of a run before its first job: LOGDIR + "dd_mm_yyyy-hh_mm_ss" + "_" + LOGFILE.
QString RunLogFileName(const comm::TSettings &s, const QDateTime &start);

// Archives of the full selection; a job with fewer asks first.
bool AllArchivesSelected(const comm::TSettings &s);
// Any archive chosen to be read (of both flows, the parameter archives included) among the boxes the operator
// can change: the always disabled flow-2 events and changes (24, 25) do not count.
bool AnyArchiveSelected(const comm::TSettings &s);
// The archive numbers of the main window's boxes, flow 1 then flow 2.
inline constexpr int kArchiveBoxes[] = {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 24, 25, 27, 36};
// Chooses or drops one archive as the user settings do: the parameter archives of the two flows go together,
// flow 1's events and changes take their flow-2 twins along, flow 1's interval archive stays while flow
// 2's is chosen, and archives 24 and 25 are never chosen by themselves. False when the choice is refused.
bool ChooseArchive(comm::TSettings &s, int archive, bool chosen);

}  // namespace quorvel::classic_reader
