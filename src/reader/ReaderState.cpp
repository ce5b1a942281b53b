/*
 * Fills the device access code on construction; the other members keep their in-class defaults.
 */
#include "reader/ReaderState.h"

#include "common/Secrets.h"
#include "platform/AppFolder.h"

namespace quorvel::reader {

ReaderState::ReaderState()
    : gst_Password(common::DeviceAccessCodeSetting(platform::appFolder() + QStringLiteral("QuorvelRDS.ini")))
{
}

}  // namespace quorvel::reader
