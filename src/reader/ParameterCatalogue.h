// The catalogue of readable parameters: for a protocol and a device model, the entries a parameter set can
// hold (a description with the register, MMS index or LIS-200 address in parentheses), and the protocol
// key a new set is stored under.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::reader {

// What decides the catalogue: the device is a QSonic or FC1 (boolQS), the protocol of the device served,
// the protocol chosen for a new set (compared for equality), the device type and the filter's model.
struct CatalogueSelection {
  bool boolQS = false;
  QString ProtocolDev;
  QString TypeDeviceNabor;
  QString TypeDevice;
  QString TypeProtocol;
};

// The catalogue offered for a new set, in catalogue order.
QStringList BuildParameterCatalogue(const CatalogueSelection &s);
// The catalogue offered while an existing set is edited: the set's protocol alone decides for correctors,
// the 290 variant follows the device type only, and the EK volume counters carry their "Общий" names.
QStringList BuildEditCatalogue(const CatalogueSelection &s);

// The MMS index, Modbus register or LIS-200 address of an entry: the text between the first "(" and the
// next ")"; empty when there is none.
QString CatalogueAddress(const QString &entry);

// The protocol key (PARAMPROTOCOL) of a new set: `protocol` is the set's protocol ("Lis200", "Modbus",
// "MMS"), `caption` the editor's title over the available parameters.
QString NewSetProtocolKey(const QString &protocol, const QString &typeDevice, bool boolQS, const QString &caption);

// The key suffix and the family text of the editor's title for the parameter-set entry of the main window.
struct SetFamily {
  QString suffix;      // appended to the protocol for the list of stored sets
  QString familyText;  // appended to "Доступные параметры " + protocol
};
SetFamily SetFamilyOf(const QString &protocol, const QString &typeDevice, const QString &typeProtocol, bool boolQS,
                      bool fc1);

}  // namespace quorvel::reader
