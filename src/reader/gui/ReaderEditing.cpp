/*
 * Picks the editor frame by the current mode, has it find or create an object of the asked kind
 * and opens that object for editing.
 */
#include "reader/gui/ReaderEditing.h"

#include "reader/ReaderState.h"
#include "reader/gui/DeviceCard.h"
#include "reader/gui/FrameEditingConnectionOptions.h"

namespace quorvel::reader {

TReaderEditing::TReaderEditing(ReaderState &state, common::FirebirdDatabase *database)
    : st(state), DataMod(database)
{
}

void TReaderEditing::New_EditableDbObject(const QString &aObjType, QWidget *)
{
  topology::TEditableDatabaseObject *obj = nullptr;
  if (st.FormConnect == 1) {
    // In this mode a missing connection editor means that nothing happens; the device card is not
    // tried instead.
    if (FrameEditingConnectionOptions)
      obj = FrameEditingConnectionOptions->CreateOrFindFormOfObjectBeingCreated(aObjType);
  } else if (Lis200ViewDeviceDetails) {
    obj = Lis200ViewDeviceDetails->CreateOrFindFormOfObjectBeingCreated(aObjType);
  }
  if (obj)
    obj->Edit();
}

}  // namespace quorvel::reader
