// Vocabulary of the acquisition protocol: agent names, message codes with their texts, the codes the
// router reports for ended connections, channel and PC state texts, and the delimited-line helpers of the
// communication manager's lists.
#pragma once

#include "common/TextGrid.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::acquisition {

// Agent names (the NAME element of an agent string).
inline constexpr const char *Quorvel_Scheduler = "Quorvel_Scheduler";
inline constexpr const char *Quorvel_Connect_CenterSRV = "Quorvel_Connect_CenterSRV";
inline constexpr const char *Quorvel_Connect_CenterCl = "Quorvel_Connect_CenterCl";
inline constexpr const char *Quorvel_Process_Manager = "Quorvel_Process_Manager";
// Prefix of an automatic reader's name; the digits follow.
inline constexpr const char *Quorveleader = "Quorveleader_";

// Message codes.
inline constexpr int Quorvel_Ev_Empty_Event = 0;
inline constexpr int Quorvel_Ev_Process_Manager_DisConnect = 3105;
inline constexpr int Quorvel_Ev_Scheduler_Start = 4101;
inline constexpr int Quorvel_Ev_Scheduler_NotStart = 4102;
inline constexpr int Quorvel_Ev_Scheduler_Connect = 4103;
inline constexpr int Quorvel_Ev_Scheduler_NotConnect = 4104;
inline constexpr int Quorvel_Ev_Scheduler_DisConnect = 4105;
inline constexpr int Quorvel_Ev_Scheduler_NotDisConnect = 4106;
inline constexpr int Quorvel_Ev_Scheduler_StartReading = 4107;
inline constexpr int Quorvel_Ev_Scheduler_ApplyParam = 4109;
inline constexpr int Quorvel_Ev_Scheduler_BeforeStartReading = 4111;
inline constexpr int Quorvel_Ev_Scheduler_DisConnect_Incorrect = 4112;
inline constexpr int Quorvel_Ev_Scheduler_Ask_Free_Channel = 4113;
inline constexpr int Quorvel_Ev_Scheduler_Ask_Next_Channel = 4114;
inline constexpr int Quorvel_Ev_Scheduler_ParamCycleFinish = 4121;
inline constexpr int Quorvel_Ev_Scheduler_ParamCycleBegin = 4123;
inline constexpr int Quorvel_Ev_Scheduler_Exit = 4201;
inline constexpr int Quorvel_Ev_Scheduler_Crash = 4202;
inline constexpr int Quorvel_Ev_Scheduler_Reader_NotStart = 4301;
inline constexpr int Quorvel_Ev_Scheduler_NotFreeCh = 4302;
inline constexpr int Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err = 4303;
inline constexpr int Quorvel_Ev_Scheduler_Read_Incorrect = 4304;
inline constexpr int Quorvel_Ev_Scheduler_Reader_Stop_Incorrect = 4305;
inline constexpr int Quorvel_Ev_Scheduler_Reader_Stop_Dev_Num_Err = 4306;
inline constexpr int Quorvel_Ev_Scheduler_Reader_Stop_On_ExitPeriod = 4307;
inline constexpr int Quorvel_Ev_Scheduler_Reader_Stop_Err = 4308;
inline constexpr int Quorvel_Ev_Scheduler_NotFreeChctModem = 4312;
inline constexpr int Quorvel_Ev_Scheduler_NotFreeChctNoModem = 4322;
inline constexpr int Quorvel_Ev_Scheduler_NotFreeChctTCPIP = 4332;
inline constexpr int Quorvel_Ev_Connect_Center_Active = 5101;
inline constexpr int Quorvel_Ev_Connect_Center_NotActive = 5102;
inline constexpr int Quorvel_Ev_Connect_Center_Connect = 5103;
inline constexpr int Quorvel_Ev_Connect_Center_NotConnect = 5104;
inline constexpr int Quorvel_Ev_Connect_Center_DisConnect = 5105;
inline constexpr int Quorvel_Ev_Connect_Center_NotDisConnect = 5106;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_Connect = 5107;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_NotConnect = 5108;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_DisConnect = 5109;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_NotDisConnect = 5110;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG = 5111;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err = 5112;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree = 5113;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyConnect_Err = 5114;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyConnectBusy = 5115;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll = 5117;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_NotFreeCh = 5118;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_FreeChannel = 5119;
inline constexpr int Quorvel_Ev_SRV_Connect_Center_NotFreeCh = 5120;
inline constexpr int Quorvel_Ev_SRV_Connect_Center_VerifyConnect = 5121;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect = 5122;
inline constexpr int _Quorvel_Ev_VerifyOneConnection = 5122;
inline constexpr int Quorvel_Ev_Cl_Connect_Center_Read_Incorrect = 5124;
inline constexpr int Quorveleader_Start = 7101;
inline constexpr int Quorveleader_NotStart = 7102;
inline constexpr int Quorveleader_ApplyParam = 7103;
inline constexpr int Quorveleader_ApplyParam_NoFreeChannel = 7104;
inline constexpr int Quorveleader_WaitStart = 7105;
inline constexpr int Quorveleader_Stop = 7201;
inline constexpr int Quorveleader_Stop_Err = 7202;
inline constexpr int Quorveleader_Stop_Incorrect = 7204;
inline constexpr int Quorveleader_IncorrectArcDirect = 7206;
inline constexpr int Quorveleader_Stop_Dev_Num_Err = 7208;
inline constexpr int Quorveleader_Stop_Err_Dev_Num_Err = 7210;
inline constexpr int Quorveleader_DisConnect = 7211;
inline constexpr int Quorveleader_Stop_On_ExitPeriod = 7212;

// One row of the code table.
struct TMessCodeInfo {
  int code;
  const char *name;      // constant name (5122: the first of its two names)
  const char16_t *text;  // null when the code has no text
};
// Every code of the protocol in ascending order.
const QList<TMessCodeInfo> &MessCodeTable();

// The code in decimal, the form of MessCode.
QString EvIntToStr(int code);
// The text of a code; a non-empty `codeText` is read as the code instead of `code` (throws
// common::ConversionError when it is no number). Codes without a text give an empty text.
QString EvDecoder(int code, const QString &codeText = QString());
// Code the router reports when the connection of this agent closes: 4105, 3105, 5109 or 7211 (the last
// matching name wins); empty for an agent matching none.
QString EvAgentDisconnectCode(const QString &agent);
// The same for a connection that failed: 4112, 3105, 5122 or 7204.
QString EvAgentAbnormalEndCode(const QString &agent);

// Kinds of a channel, as the topology and the free-channel lines name them.
inline const QString kChannelTypeModem = QStringLiteral("модемный");
inline const QString kChannelTypeNoModem = QStringLiteral("безмодемный");
inline const QString kChannelTypeTcpIp = QStringLiteral("TCP/IP");

// Channel states and their texts.
inline constexpr const char *ChannelForSchedFree = "0";
inline constexpr const char *ChannelForSchedBusy = "1";
inline constexpr const char *ChannelForSchedNotConfig = "2";
inline constexpr const char *ChannelForSchedNotFound = "3";
inline constexpr const char *ChannelForSchedIndefinite = "4";
inline constexpr const char *ChannelForSched = "5";
inline constexpr const char *ChannelTCPIPForSched = "6";
QString ChStatDecoder(const QString &state);

// States of a PC of the communication topology and their texts.
inline constexpr const char *PCinNet = "0";
inline constexpr const char *PCnotNet = "1";
inline constexpr const char *PCnotConfig = "2";
inline constexpr const char *PCerrWindows = "3";
inline constexpr const char *PCnotSpecified = "-1";
QString PCStatDecoder(const QString &state);

// Lines of items separated by a separator text; an item ends at the first separator, a line without a
// separator left is one item.
QString GetFirstLine(const QStringList &list);
int GetListLineCount(const QStringList &list);
// Items of line 0.
int DelimitedItemCount(const QStringList &list, const QString &separator);
// Item n (from 0); empty when the line has fewer items.
QString DelimitedItem(const QString &line, int n, const QString &separator);
// Index of the item equal to the name (upper case, blanks trimmed); the last equal item wins; 0 when none.
int DelimitedIndexOf(const QString &line, const QString &name, const QString &separator);
// Item n replaced by the value, every item followed by the separator; stored in `line` and returned.
QString DelimitedSetItem(QString &line, const QString &value, int n, const QString &separator);
// The servers table: line 0 gives the column count, line 1 the captions (row 0), lines 2.. the data rows;
// the last column shows the PC state text, the others "Сервер"/"Клиент" for the router and client agents.
// With fewer than two data rows one empty data row is left.
void FillGridFromDelimitedList(const QStringList &list, common::TextGrid &grid, const QString &separator);

}  // namespace quorvel::acquisition
