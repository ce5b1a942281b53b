// What each fuzz target does with one input. The libFuzzer targets (FuzzTarget.cpp) and fuzz_replay, which
// runs kept inputs in the ordinary build, call the same functions. An entry returns false when it finds a
// fault no sanitizer reports (a file left where none may be); the caller then aborts or fails.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace quorvel::fuzz {

// The name the processing entry is given for a read-out file target (rdt, agr, txt, sms, lis100): the name
// picks the reader. Empty for any other target.
QString readoutFileName(const QString &target);

// A raw read-out file through the processing entry into a real embedded database.
bool processFileInput(const QString &fileName, const uint8_t *data, size_t size);
// Acquisition frames as a connection delivers them.
bool framesInput(const uint8_t *data, size_t size);
// MMS replies as the link receives them.
bool mmsInput(const uint8_t *data, size_t size);
// Modbus replies into the decoders and a real embedded database.
bool modbusInput(const uint8_t *data, size_t size);
// A transport file opened as the import opens it.
bool transportZipInput(const uint8_t *data, size_t size);

}  // namespace quorvel::fuzz
