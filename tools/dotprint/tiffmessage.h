// libtiff reports errors through a process-wide handler; the TIFF readers
// keep the last one of the calling thread here for their own messages.
#pragma once

namespace dotprint {

// The calling thread's last error. A function, not an extern thread_local
// array: GCC's undefined-behaviour sanitizer takes such an array's address
// for null when another file reads it.
char (&TiffMessage())[256];

// Installs the handlers (the last error kept in TiffMessage(), warnings
// dropped) and clears the message.
void CatchTiffMessages();

}  // namespace dotprint
