// libtiff reports errors through a process-wide handler; the TIFF readers
// keep the last one of the calling thread here for their own messages.
#pragma once

namespace dotprint {

extern thread_local char tiffMessage[256];

// Installs the handlers (the last error kept in tiffMessage, warnings
// dropped) and clears the message.
void CatchTiffMessages();

}  // namespace dotprint
