// The editable objects of the reader's main window: the data module they are built on, the two editor
// frames and the factory that creates an object through the editor of the current mode and shows it.
#pragma once

#include <QPointer>
#include <QString>

#include "comm/Settings.h"
#include "reader/gui/DeviceCard.h"
#include "topology/DataMod.h"

class QWidget;

namespace quorvel::reader {

struct ReaderState;
class TFrameEditingConnectionOptions;

class TReaderEditing {
public:
  TReaderEditing(ReaderState &state, common::FirebirdDatabase *database);
  TReaderEditing(const TReaderEditing &) = delete;
  TReaderEditing &operator=(const TReaderEditing &) = delete;

  ReaderState &st;
  topology::TDataMod DataMod;
  comm::TSettings ownSettings;
  comm::TSettings *settings = &ownSettings;  // the read-out settings record the range choice writes
  bool ownWriteArcTxt = false;
  bool *gbo_WriteArcTxt = &ownWriteArcTxt;  // archive files as text (*.RDT)
  // The device options frame that lends the cards its lists and pickers.
  TDeviceOptionsPickers *OptionsPickers = nullptr;
  // The main window's commands and tree every card keeps in step.
  TDeviceCardCommands CardCommands;
  QPointer<TFrameEditingConnectionOptions> FrameEditingConnectionOptions;
  // The device card created last (every quick-read panel and the frame host has one).
  QPointer<TFrameLis200ViewDeviceDetails> Lis200ViewDeviceDetails;

  // Creates an object of the kind through the connection editor while FormConnect is 1, else through the
  // current device card, and makes that frame show it. Errors propagate; without the frame nothing happens.
  void New_EditableDbObject(const QString &aObjType, QWidget *aContextControl = nullptr);
};

}  // namespace quorvel::reader
