#pragma once

// How the process's heap treats the memory of large messages. A process-wide setting: the program makes it
// once at start-up; the parser itself never touches the allocator.

namespace varrow {

// A message of many header lines holds a megabyte and more in small blocks, all freed together when it goes.
// With glibc's defaults the freed top of the heap goes back to the system past 128 KiB and the next such
// message faults it in again, a dozen brk calls a parse. After this call up to 8 MiB of freed heap stays for
// the next message, the heap grows a megabyte at a time, and blocks below a megabyte come from the heap rather
// than from mappings of their own. Does nothing outside glibc.
void keepFreedHeapForMessages();

}  // namespace varrow
